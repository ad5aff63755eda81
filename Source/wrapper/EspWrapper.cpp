#include "EspWrapper.h"

#include "FlashTool.h"
#include "Product.h"
#include "Subprocess.h"
#include "vl/log/Logger.h"

namespace
{
constexpr const char* probeWords = "--connect-attempts 8 read_mac";
constexpr const char* writeWords =
    "--connect-attempts 8 -b 460800 --before default_reset --after hard_reset "
    "--chip esp32s3 write_flash --flash_mode dio --flash_freq 80m --flash_size 4MB";
constexpr const char* chipText = "ESP32-S3";
constexpr const char* successText = "Leaving...";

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

juce::File imageFolder()
{
    return flashtool::modelImagesFolder().getChildFile ("ESP32bin");
}

juce::StringArray commandFor (const std::optional<std::string>& port, const char* words)
{
    juce::StringArray command { flashtool::toolPath ("esptool") };

    if (port)
    {
        command.add ("--port");
        command.add (*port);
    }

    addWords (command, words);
    return command;
}

/** Only the Tovik family lets the tool look for the module itself. */
bool needsPort()
{
    return ! product::current().cdcPids.empty();
}
} // namespace

namespace esp
{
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
    if (! port && needsPort())
    {
        vl::log::logger().warn ("ESP32 port not specified, treating as not present");
        return false;
    }

    return runUntilOutputContains (commandFor (port, probeWords), juce::String ("Chip is ") + chipText, 1,
                                   {});
}

bool updateFirmware (std::optional<std::string> port, std::function<void (int)> onProgress,
                     std::string* error)
{
    if (! port && needsPort())
    {
        vl::log::logger().error ("ESP32 port not specified, refusing to flash");
        return false;
    }

    auto command = commandFor (port, writeWords);
    const auto folder = imageFolder();

    for (const auto& image : images)
    {
        command.add (image.offset);
        command.add (folder.getChildFile (image.fileName).getFullPathName());
    }

    return flashtool::run (command, successText, onProgress, error);
}
} // namespace esp
