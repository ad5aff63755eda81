#include "wrapper/linux/SysfsHex.h"

#include <charconv>
#include <system_error>

namespace usb
{
std::optional<int> sysfsHex (std::string_view text)
{
    // The conversion takes a minus sign, which no attribute has: "-0" would read as 0.
    if (text.empty() || text.front() == '-')
        return std::nullopt;

    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value, 16);

    if (error != std::errc() || stop != end || value < 0 || value > 0xFFFF)
        return std::nullopt;

    return value;
}
} // namespace usb
