#include "DfuWrapper.h"

#include "FlashTool.h"
#include "IdentifiedBoard.h"
#include "Product.h"
#include "Subprocess.h"
#include "UsbPlace.h"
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

/** Whether a listing shows one of the identities: at the identified board's place, once one is known, since
    a board of the same identity elsewhere is not the one to write. A line without a path (a device the tool
    could not open) counts as it did. */
bool listsIdentity (const juce::String& output, const std::vector<juce::String>& identities,
                    const std::optional<std::string>& place)
{
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        for (const auto& identity : identities)
        {
            if (! line.contains (identity))
                continue;

            if (! place || ! line.contains ("path=\""))
                return true;

            const auto path = line.fromFirstOccurrenceOf ("path=\"", false, false)
                                  .upToFirstOccurrenceOf ("\"", false, false);

            if (usb::isAtPlace (path.toStdString(), *place))
                return true;
        }
    }

    return false;
}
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
    const auto place = product::identifiedBoardPlace();

    for (int attempt = 1; attempt <= listingAttempts; ++attempt)
    {
        const auto [exitCode, output] = executeCmdAndGetOutput (command, {});

        if (listsIdentity (output, identities, place))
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
