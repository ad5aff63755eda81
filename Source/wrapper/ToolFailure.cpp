#include "ToolFailure.h"

#include <array>
#include <string>

namespace
{
constexpr const char* busy =
    "Another program may be using the device. Close any other app that connects to it (for example the Tovik "
    "/ Marlo app), unplug and replug the USB cable, then try again. If it keeps happening, restart your "
    "computer and try once more.";

// The parenthesis names the model's own way into update mode.
constexpr const char* notDetected =
    "The device was not detected. Use a known-good USB data cable connected directly to the computer (avoid "
    "USB hubs or docks), restart the device and re-enter update mode ({}), then try again.";

constexpr const char* notInUpdateMode =
    "The device is not in update mode. Restart the device and re-enter update mode ({}), then try again.";

// Serves the image that cannot be read and also the broad fragments at the end of the table, which
// tell too little to name a cause.
constexpr const char* incomplete =
    "The update did not complete. Keep the device connected with a good data cable (directly, no USB hub), "
    "restart the device, re-enter update mode, and run the update again. If it still fails, restart your "
    "computer; if the problem persists, contact support with the log.";

// Both pointers refer to text that lives as long as the program, which lets the whole table be
// built at compile time.
struct Row
{
    const char* fragment;
    const char* message;
};

// The first fragment found decides, so the specific ones stand before the tool's bare name.
constexpr std::array rows {
    Row { "the port is busy", busy },
    // The DFU tool's words for an image it cannot read: no other program holds the device then.
    Row { "Could not open file", incomplete },
    Row { "Could not open", busy },
    Row { "Access is denied", busy },
    Row { "Permission denied", busy },
    Row { "Resource busy", busy },
    Row { "LIBUSB_ERROR_ACCESS", busy },
    Row { "LIBUSB_ERROR_BUSY", busy },
    Row { "No DFU capable USB device", notDetected },
    Row { "No serial data received", notDetected },
    Row { "Failed to connect", notDetected },
    Row { "Cannot open DFU device", notDetected },
    Row { "LIBUSB_ERROR_NO_DEVICE", notDetected },
    Row { "device disconnected", notDetected },
    Row { "no device found", notDetected },
    Row { "Wrong boot mode", notInUpdateMode },
    Row { "needs to be in download mode", notInUpdateMode },
    Row { "A fatal error occurred", incomplete },
    Row { "Error during download", incomplete },
    Row { "dfu-util:", incomplete },
    Row { "The chip stopped responding", incomplete },
};
} // namespace

std::string updateModeProcedure (const ProductConfig& model)
{
    if (! model.cdcPids.empty())
        return "power off the " + model.name +
               ", then power it on while holding the PAIR button on the rear panel until the Wi-Fi LED and "
               "Bluetooth LED blink white";

    if (model.imagePrefix == "tovik_duo")
        return "hold the power button and pair button of " + model.name +
               " until the power button blinks red";

    return "hold the power button and pair button of " + model.name + " until the power LED lights up white";
}

juce::String describeToolFailure (const juce::String& output, const ProductConfig& model)
{
    for (const auto& row : rows)
    {
        if (! output.contains (row.fragment))
            continue;

        const juce::String message (row.message);
        return message.replace ("{}", juce::String (updateModeProcedure (model)));
    }

    return {};
}
