#pragma once

#include <cstdint>
#include <optional>
#include <string>

/** Reading Windows' device tree (the configuration manager), shared by the serial ports and the device
    list. Windows only. */
namespace vl::windows
{
/** A configuration manager node, DEVINST. */
using DeviceNode = unsigned long;

struct UsbIdentity
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

/** The identity in an instance identifier of the USB bus, "USB\VID_7B3E&PID_0503&MI_00\..." (any case);
    none for another bus's. */
std::optional<UsbIdentity> usbIdentityIn (const std::string& instanceId);

/** The node's instance identifier; none when the node is gone. */
std::optional<std::string> instanceIdOf (DeviceNode node);

/** The node's parent; none at the root or when the node is gone. */
std::optional<DeviceNode> parentOf (DeviceNode node);

/** UTF-16 as UTF-8. */
std::string narrow (const std::wstring& wide);
} // namespace vl::windows
