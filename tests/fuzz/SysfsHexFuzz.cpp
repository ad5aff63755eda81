// A hexadecimal attribute of a USB device as sysfs gives it (idVendor, bDeviceClass, bInterfaceNumber): any
// bytes a device or a simulated /sys may put there.

#include "FuzzSupport.h"

#include "wrapper/linux/SysfsHex.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

using fuzzsupport::require;

namespace
{
/** The attribute read plainly: hex digits and nothing else, at most 0xFFFF. */
std::optional<int> expected (std::string_view text)
{
    if (text.empty())
        return std::nullopt;

    long value = 0;

    for (const char c : text)
    {
        const int digit = fuzzsupport::hexDigit (c);

        if (digit < 0)
            return std::nullopt;

        value = value * 16 + digit;

        if (value > 0xFFFF)
            return std::nullopt;
    }

    return static_cast<int> (value);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzzsupport::asText (data, size);
    const auto value = usb::sysfsHex (text);

    require (value == expected (text), "hex digits only, at most 0xFFFF, give their value; all else nothing");

    if (value)
    {
        require (*value >= 0 && *value <= 0xFFFF, "a value fits 16 bits");

        for (const auto& written : { fmt::format ("{:x}", *value), fmt::format ("{:04X}", *value) })
            require (usb::sysfsHex (written) == value, "a value written as the kernel writes it reads back");
    }

    return 0;
}
