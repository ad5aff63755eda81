#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

/** Windows' driver store as far as this program's own packages go (windows/DriverStore_windows.cpp). The
    calls block, need administrator rights and log what they change. */
namespace usb::driverstore
{
/** The published INF (…\INF\oemN.inf) of this program's package that binds WinUSB to the identity. */
std::optional<std::filesystem::path> packageFor (std::uint16_t vid, std::uint16_t pid);

/** Removes every package of this program's from the driver store, also one a device uses now (that
    device keeps its driver until it is next plugged in). True when none is left. */
bool removeOwnPackages();
} // namespace usb::driverstore
