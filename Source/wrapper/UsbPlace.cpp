#include "wrapper/UsbPlace.h"
#include "wrapper/PnpQueries.h"

// The platform gives portPathOf; what is built on it is the same everywhere.
namespace usb
{
std::string portPathOfSerialPort (const std::string& portName)
{
    const auto& tree = pnp();
    const auto function = tree.instanceOfSerialPort (portName);

    if (function.empty())
        return {};

    // A composite device's function is one of its interfaces, one level below the device.
    if (auto own = portPathOf (function); ! own.empty())
        return own;

    return portPathOf (tree.parentOf (function));
}

std::string boardPlaceOf (const std::string& devicePath)
{
    const auto own = portPathOf (devicePath);

    if (own.empty())
        return {};

    const auto hub = std::string (hubPortPathOf (own));
    return hub.empty() ? own : hub;
}
} // namespace usb
