#pragma once

#include "ProductConfig.h"
#include "wrapper/UsbDeviceList.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/** Queries of the USB devices attached to this computer, and the driver installation for the DFU device.
    Every operation blocks and lists the devices afresh; they run on background tasks. Those given a place (a
    port path, wrapper/UsbPlace.h) look only at the functions that sit at it; an empty place is anywhere. */
namespace usb
{
/** Whether a function with this vendor ID and one of these PIDs is attached. */
bool anyDevicePresent (std::uint16_t vid, std::span<const std::uint16_t> pids, std::string_view place = {});

/** Whether any function with this vendor ID is attached. */
bool anyDeviceWithVid (std::uint16_t vid, std::string_view place = {});

/** True when at least one function of this identity is attached and every one of them seen is drivable. */
bool hasWinUsbDriver (std::uint16_t vid, std::uint16_t pid, std::string_view place = {});

/** The PID of the maker's Bluetooth audio function (vendor ID given), if one is attached. */
std::optional<std::uint16_t> findBtAudioPid (std::uint16_t vid);

/** The function findBtAudioPid finds, with where it sits. */
std::optional<DeviceRecord> findBtAudioDevice (std::uint16_t vid);

/** The vendor and product ID of an attached Tovik USB audio function, if any. */
std::optional<std::pair<std::uint16_t, std::uint16_t>> findTovikAudioId();

/** The function findTovikAudioId finds, with where it sits. */
std::optional<DeviceRecord> findTovikAudioDevice();

/** The hub under which the Bluetooth audio function of the given vendor sits. */
std::optional<std::string> getBtAudioHubId (std::uint16_t vid);

/** The hub under which a Tovik USB audio function sits. */
std::optional<std::string> getTovikAudioHubId();

/** Whether the serial port of this name sits directly, or one device down, under the hub. */
bool isPortUnderHub (const std::string& portName, const std::string& hubId);

/** Makes the first matching function that lacks it drivable, scanning up to 180 times a second apart; true
    as soon as one was installed or a matching function of the same scan already had it. A failure that
    another scan cannot mend (administrator rights refused, or no way to ask for them) ends it after that
    scan, with no second request. Where only the user can mend it, the advice, when given, says how. */
bool installDriverForAll (std::uint16_t vid, std::span<const std::uint16_t> pids,
                          std::string* advice = nullptr, std::string_view place = {});

/** The audio ids of the Tovik models, the maker's own first. */
std::vector<ProductConfig::UsbId> allTovikAudioIds();
} // namespace usb
