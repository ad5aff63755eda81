#pragma once

#include <string>
#include <vector>

/** The port path of a device as the USB tree of Windows gives it. Windows only in use, pure to test. */
namespace usb
{
/** The port path ("1-3.2") of a device on the bus, from its port on its hub (DEVPKEY_Device_Address), then
    its hub's port, and so on up to the port of the root hub. Empty when the chain cannot be one: no port, a
    port 0 or above 255, more than 7 tiers of hubs, or no bus. */
std::string portPathFrom (unsigned long bus, const std::vector<unsigned long>& portsUpward);
} // namespace usb
