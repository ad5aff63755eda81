/*
 * Pulls the vendor and product IDs out of USB instance identifiers and asks the configuration
 * manager for a node's identifier or parent. A caller holding a node gets its identifier as UTF-8
 * from instanceIdOf, which converts through narrow, and can hand that text to usbIdentityIn. A
 * lookup that fails gives an empty optional, and nothing is kept between calls.
 */
#include "vl/windows/DeviceTree.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cfgmgr32.h>

#include <algorithm>

namespace vl::windows
{
namespace
{
std::optional<std::uint16_t> hexAfter (const std::string& text, const std::string& key)
{
    const auto at = text.find (key);

    // Checked before the loop so that four characters can be indexed: "VID_7B3" fails, as 0 + 4 +
    // 4 > 7.
    if (at == std::string::npos || at + key.size() + 4 > text.size())
        return std::nullopt;

    std::uint16_t value = 0;

    for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i)
    {
        const auto c = text[i];
        // Lowercase digits count as invalid, so the caller has to uppercase the text first.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;

        if (digit < 0)
            return std::nullopt;

        // Four digits fill 16 bits exactly and cannot overflow: "7B3E" goes 7, 123, 1971, 31550.
        value = static_cast<std::uint16_t> (value * 16 + digit);
    }

    return value;
}
} // namespace

std::optional<UsbIdentity> usbIdentityIn (const std::string& instanceId)
{
    auto upper = instanceId;
    std::transform (upper.begin(), upper.end(), upper.begin(),
                    [] (char c) { return c >= 'a' && c <= 'z' ? static_cast<char> (c - 'a' + 'A') : c; });

    if (upper.rfind ("USB\\", 0) != 0)
        return std::nullopt;

    // The identity is the first part after the bus: "USB\ROOT_HUB30\..." has none.
    const auto part = upper.substr (4, upper.find ('\\', 4) - 4);
    const auto vid = part.rfind ("VID_", 0) == 0 ? hexAfter (part, "VID_") : std::nullopt;
    const auto pid = hexAfter (part, "&PID_");

    if (! vid || ! pid)
        return std::nullopt;

    return UsbIdentity { *vid, *pid };
}

std::optional<std::string> instanceIdOf (DeviceNode node)
{
    // Zeroed and one longer than the length passed below, so the text is terminated even when that
    // length is filled.
    wchar_t id[MAX_DEVICE_ID_LEN + 1] {};

    if (::CM_Get_Device_IDW (node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return std::nullopt;

    return narrow (id);
}

std::optional<DeviceNode> parentOf (DeviceNode node)
{
    DEVINST parent = 0;

    if (::CM_Get_Parent (&parent, node, 0) != CR_SUCCESS)
        return std::nullopt;

    return parent;
}

std::string narrow (const std::wstring& wide)
{
    if (wide.empty())
        return {};

    // With no buffer this call just measures; the explicit length keeps a terminator out of the
    // count.
    const auto size = ::WideCharToMultiByte (CP_UTF8, 0, wide.data(), static_cast<int> (wide.size()), nullptr,
                                             0, nullptr, nullptr);
    std::string text (static_cast<std::size_t> (std::max (size, 0)), '\0');
    ::WideCharToMultiByte (CP_UTF8, 0, wide.data(), static_cast<int> (wide.size()), text.data(), size,
                           nullptr, nullptr);
    return text;
}
} // namespace vl::windows
