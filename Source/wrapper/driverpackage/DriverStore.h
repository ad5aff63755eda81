#pragma once

#include "vl/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

/** Windows' driver store as far as this program's own packages go (windows/DriverStore_windows.cpp). The
    calls block, need administrator rights and log what they change. */
namespace usb::driverstore
{
/** The published INF (…\INF\oemN.inf) of this program's package that binds WinUSB to the identity. */
std::optional<std::filesystem::path> packageFor (std::uint16_t vid, std::uint16_t pid);

/** Why the driver store did not get a package: a text for the log and the failure screen. */
struct Refusal
{
    std::string why;
};

/** Writes the package for these identities, has its catalog signed on this PC and adds it to the driver
    store. The published INF when it worked, else why not, for the log and the failure screen. Nothing of
    a failed call stays in the store. */
vl::Result<std::filesystem::path, Refusal> addPackage (std::uint16_t vid,
                                                       std::span<const std::uint16_t> pids);

/** Removes every package of this program's from the driver store, also one a device uses now (that
    device keeps its driver until it is next plugged in). True when none is left. */
bool removeOwnPackages();
} // namespace usb::driverstore
