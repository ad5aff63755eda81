#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

/** The Windows driver package that binds WinUSB to a model's DFU device: an INF of this program's own that
    takes everything from Windows' winusb.inf, and the catalog that vouches for it. The text does not depend
    on the platform, so that it can be checked anywhere. */
namespace usb::driverpackage
{
inline constexpr const char* infName = "sentrox-dfu.inf";
inline constexpr const char* catalogName = "sentrox-dfu.cat";

/** The INF for these identities of one vendor, its CatalogFile line naming catalogName. */
std::string infText (std::uint16_t vid, std::span<const std::uint16_t> pids);

/** Whether an INF's text is one that this program wrote. */
bool isOurs (std::string_view inf);

/** Whether an INF of this program's binds WinUSB to this identity. */
bool binds (std::string_view inf, std::uint16_t vid, std::uint16_t pid);
} // namespace usb::driverpackage
