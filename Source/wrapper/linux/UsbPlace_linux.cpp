#include "wrapper/UsbPlace.h"

#include <algorithm>

namespace usb
{
namespace
{
std::string_view lastPart (std::string_view path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string_view::npos ? path : path.substr (slash + 1);
}

/** "1-3" or "1-3.2": digits, a dash, then dot-separated port numbers. An interface ("1-3:1.0") and a root hub
    ("usb1") are none. */
bool isPortPath (std::string_view name)
{
    const auto dash = name.find ('-');

    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size())
        return false;

    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto bus = name.substr (0, dash);
    const auto ports = name.substr (dash + 1);

    return std::all_of (bus.begin(), bus.end(), isDigit) && isDigit (ports.front()) &&
           isDigit (ports.back()) &&
           std::all_of (ports.begin(), ports.end(), [&] (char c) { return isDigit (c) || c == '.'; }) &&
           ports.find ("..") == std::string_view::npos;
}
} // namespace

std::string portPathOf (const std::string& devicePath)
{
    // A device's directory below /sys/devices is named by its port path.
    const auto name = lastPart (devicePath);
    return isPortPath (name) ? std::string (name) : std::string();
}
} // namespace usb
