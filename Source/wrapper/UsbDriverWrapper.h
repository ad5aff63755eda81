#pragma once

#include <cstdint>
#include <optional>
#include <utility>

/** Queries of the USB devices attached to this computer. They enumerate synchronously. */
namespace usb
{
/** The PID of the maker's Bluetooth audio function (vendor ID given), if one is attached. */
std::optional<std::uint16_t> findBtAudioPid (std::uint16_t vid);

/** The vendor and product ID of an attached Tovik USB audio function, if any. */
std::optional<std::pair<std::uint16_t, std::uint16_t>> findTovikAudioId();
} // namespace usb
