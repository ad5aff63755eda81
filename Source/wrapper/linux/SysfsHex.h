#pragma once

#include <optional>
#include <string_view>

namespace usb
{
/** A hexadecimal attribute of a USB device in sysfs (idVendor, bDeviceClass, bInterfaceNumber ...), as the
    kernel writes it: hex digits only, in 0 .. 0xFFFF. Anything else, an empty text included, gives nothing.
 */
std::optional<int> sysfsHex (std::string_view text);
} // namespace usb
