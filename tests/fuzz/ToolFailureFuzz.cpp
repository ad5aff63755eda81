// Everything a failed flashing tool printed, decoded as the runner decodes what it read.

#include "FuzzSupport.h"

#include "Product.h"
#include "wrapper/ToolFailure.h"
#include "wrapper/ToolOutputText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using fuzzsupport::require;

namespace
{
struct Fragment
{
    const char* text;
    int group; // fragments of one group lead to one message
};

// The fragments in the order they are tried, each with its group: busy, not detected, not in update
// mode, incomplete.
constexpr std::array fragments {
    Fragment { "the port is busy", 0 },
    Fragment { "Could not open", 0 },
    Fragment { "Access is denied", 0 },
    Fragment { "Permission denied", 0 },
    Fragment { "Resource busy", 0 },
    Fragment { "LIBUSB_ERROR_ACCESS", 0 },
    Fragment { "LIBUSB_ERROR_BUSY", 0 },
    Fragment { "No DFU capable USB device", 1 },
    Fragment { "No serial data received", 1 },
    Fragment { "Failed to connect", 1 },
    Fragment { "Cannot open DFU device", 1 },
    Fragment { "LIBUSB_ERROR_NO_DEVICE", 1 },
    Fragment { "device disconnected", 1 },
    Fragment { "no device found", 1 },
    Fragment { "Wrong boot mode", 2 },
    Fragment { "needs to be in download mode", 2 },
    Fragment { "A fatal error occurred", 3 },
    Fragment { "Error during download", 3 },
    Fragment { "dfu-util:", 3 },
    Fragment { "The chip stopped responding", 3 },
};

/** Each group's message, as the first fragment of the group alone gives it. */
std::array<juce::String, 4> groupMessages()
{
    std::array<juce::String, 4> messages;

    for (auto it = fragments.rbegin(); it != fragments.rend(); ++it)
        messages[static_cast<std::size_t> (it->group)] = describeToolFailure (it->text, product::current());

    return messages;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto messages = groupMessages();

    const auto output = toolOutputText (std::string (fuzzsupport::asText (data, size)));
    const auto decoded = output.toStdString();

    juce::String expected;

    for (const auto& fragment : fragments)
    {
        if (decoded.find (fragment.text) != std::string::npos)
        {
            expected = messages[static_cast<std::size_t> (fragment.group)];
            break;
        }
    }

    const auto message = describeToolFailure (output, product::current());
    require (message == expected, "the first fragment found, in table order, gives the message");

    for (const auto& each : messages)
        require (each.isNotEmpty(), "every fragment alone gives a message");

    // Later output never takes a message away, and the first row always wins when it is there.
    require (describeToolFailure (output + "dfu-util: x", product::current()).isNotEmpty(),
             "more output keeps a message");
    require (describeToolFailure ("the port is busy" + output, product::current()) == messages[0],
             "the first row wins");
    return 0;
}
