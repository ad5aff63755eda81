#include "wrapper/UsbDeviceList.h"
#include "wrapper/linux/Udev.h"
#include "wrapper/linux/UsbTree.h"

#include <algorithm>
#include <unistd.h>

namespace usb
{
namespace
{
/** Whether this process may open the node for reading and writing; asked without opening the device. */
bool canDrive (const std::string& node)
{
    return ! node.empty() && ::access (node.c_str(), R_OK | W_OK) == 0;
}

std::optional<std::string> driverReading (const udev::UsbDevice& device, const udev::UsbFunction& function)
{
    if (function.kernelDriver)
        return function.kernelDriver;

    // No kernel driver holds it: what the DFU tool needs is that this process may open the device.
    if (canDrive (device.node))
        return std::string (winUsbDriverName);

    return std::nullopt;
}
} // namespace

std::vector<DeviceRecord> listDevices()
{
    const udev::Context context (udev_new());

    if (context == nullptr)
        return {};

    std::vector<DeviceRecord> records;

    for (const auto& device : udev::scanUsbDevices (*context))
    {
        if (device.isHub())
            continue;

        for (const auto& function : device.functions)
            records.push_back ({ .vid = device.vid,
                                 .pid = device.pid,
                                 .driver = driverReading (device, function),
                                 .instance = function.instance,
                                 .devicePath = device.devpath });
    }

    std::stable_sort (records.begin(), records.end(),
                      [] (const auto& a, const auto& b) { return a.instance < b.instance; });
    return records;
}
} // namespace usb
