#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usb
{
/** One USB function as the device list reports it. */
struct DeviceRecord
{
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::optional<std::string> driver; // "WinUSB" when a program such as the DFU tool can drive it
    std::string instance;              // identifies the function for a later driver installation
    std::string devicePath;            // the USB device that holds the function
};

/** The name under which a function reads as drivable by a program of its own. */
inline constexpr const char* winUsbDriverName = "WinUSB";

/** Every USB function attached now, hubs left out, in the order of their device paths. A listing that
    fails is an empty list. */
std::vector<DeviceRecord> listDevices();
} // namespace usb
