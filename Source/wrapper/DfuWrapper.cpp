#include "DfuWrapper.h"

#include "FlashTool.h"
#include "Product.h"
#include "Subprocess.h"
#include "vl/Clock.h"
#include "vl/log/Logger.h"

#include <fmt/format.h>

#include <chrono>
#include <vector>

namespace
{
constexpr int listingAttempts = 361;
constexpr auto listingPause = std::chrono::milliseconds (500);
constexpr const char* successText = "File downloaded successfully";
} // namespace

namespace dfu
{
std::optional<std::string> getVersionInfo()
{
    const auto file = flashtool::modelImagesFolder().getChildFile ("version.txt");
    auto version = flashtool::readVersionText (file);

    if (! version)
        vl::log::logger().warn ("MCU version file not found: {}", file.getFullPathName().toStdString());

    return version;
}

bool waitForDevice()
{
    std::vector<juce::String> identities;

    for (const auto pid : ProductConfig::parsePidList (product::current().dfuPids))
        identities.push_back (fmt::format ("{:04x}:{:04x}", ProductConfig::makerVendorId, pid));

    const juce::StringArray command { flashtool::toolPath ("dfu-util"), "-l" };

    for (int attempt = 1; attempt <= listingAttempts; ++attempt)
    {
        const auto [exitCode, output] = executeCmdAndGetOutput (command, {});

        for (const auto& identity : identities)
            if (output.contains (identity))
                return true;

        if (attempt < listingAttempts)
            vl::clock::sleepFor (listingPause);
    }

    return false;
}

bool updateFirmware (const std::string& portPath, std::function<void (int)> onProgress, std::string* error)
{
    if (portPath.empty())
    {
        vl::log::logger().error ("DFU device's USB port not known, refusing to flash");
        return false;
    }

    const auto& product = product::current();
    // The identity alone would let the tool take the first device that shows it, wherever it is.
    const juce::StringArray command {
        flashtool::toolPath ("dfu-util"),
        "-d",
        juce::String ("," + product.dfuDeviceId),
        "-p",
        juce::String (portPath),
        "-s",
        "0x90000000:leave:mass-erase:force",
        "-D",
        flashtool::modelImagesFolder().getChildFile (product.fwFileName).getFullPathName(),
    };

    return flashtool::run (command, successText, onProgress, error);
}
} // namespace dfu
