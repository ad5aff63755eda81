#include "EspWrapper.h"

#include "FlashTool.h"
#include "Subprocess.h"
#include "vl/log/Logger.h"

namespace
{
constexpr const char* probeWords = "--connect-attempts 8 read_mac";
constexpr const char* writeWords =
    "--connect-attempts 8 -b 460800 --before default_reset --after hard_reset "
    "--chip esp32s3 write_flash --flash_mode dio --flash_freq 80m --flash_size 4MB";
// esptool 4.x names the chip it found with "Chip is ESP32-S3 (...)"; esptool 5 with "Connected to ESP32-S3
// on PORT:" and a "Chip type:" line. Plain texts, not objects that static destruction takes away from a
// task still running as the process ends.
constexpr const char* chipLine4 = "Chip is ESP32-S3";
constexpr const char* chipLine5 = "Connected to ESP32-S3 on ";

struct Image
{
    const char* offset;
    const char* fileName;
};

// In the order they are written.
constexpr Image images[] = {
    { "0x0", "bootloader.bin" },
    { "0x8000", "partition-table.bin" },
    { "0xd000", "ota_data_initial.bin" },
    { "0x10000", "esp32-fw.bin" },
};

/** 4.x ends a good write with "Leaving...". 5 has no such line, and it resets the chip (and says so) after a
    failed write as well: a write of 5 is good when it verified each image it wrote and reported no error. */
std::vector<OutputRule> writeRules()
{
    return {
        OutputRule { { { "Leaving...", 1 } }, {} },
        OutputRule {
            { { chipLine5, 1 }, { "Hash of data verified.", static_cast<int> (std::size (images)) } },
            { "A fatal error occurred", "A serial exception error occurred", "Run cancelled by user" } },
    };
}

juce::StringArray commandFor (const std::string& port, const char* words)
{
    // Where there is none, the path beside the program, which fails to start the same way as a missing one.
    juce::StringArray command { flashtool::findEsptool().value_or (flashtool::toolPath ("esptool")), "--port",
                                juce::String (port) };
    addWords (command, words);
    return command;
}
} // namespace

namespace esp
{
juce::File imageFolder()
{
    return flashtool::modelImagesFolder().getChildFile ("ESP32bin");
}

juce::StringArray imageSetFiles()
{
    juce::StringArray files;

    for (const auto& image : images)
        files.add (image.fileName);

    files.add ("version.txt");
    return files;
}

std::optional<std::string> getVersionInfo()
{
    const auto file = imageFolder().getChildFile ("version.txt");
    auto version = flashtool::readVersionText (file);

    if (! version)
        vl::log::logger().warn ("ESP version file not found: {}", file.getFullPathName().toStdString());

    return version;
}

bool isDevicePresent (std::optional<std::string> port)
{
    // Without a port the tool would try every serial port of the computer, another board's among them.
    if (! port)
    {
        vl::log::logger().warn ("ESP32 port not specified, treating as not present");
        return false;
    }

    return runUntilOutputSatisfies (
        commandFor (*port, probeWords),
        { OutputRule { { { chipLine4, 1 } }, {} }, OutputRule { { { chipLine5, 1 } }, {} } }, 1, {},
        flashtool::plainOutput());
}

bool updateFirmware (std::optional<std::string> port, std::function<void (int)> onProgress,
                     std::string* error)
{
    if (! port)
    {
        vl::log::logger().error ("ESP32 port not specified, refusing to flash");
        return false;
    }

    auto command = commandFor (*port, writeWords);
    const auto folder = imageFolder();

    for (const auto& image : images)
    {
        command.add (image.offset);
        command.add (folder.getChildFile (image.fileName).getFullPathName());
    }

    return flashtool::run (command, writeRules(), onProgress, error);
}
} // namespace esp
