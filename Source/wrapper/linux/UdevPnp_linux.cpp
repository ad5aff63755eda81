/*
 * Answers each query from a fresh libudev context and a new look at sysfs, so nothing is kept
 * between calls. A serial port is resolved from its tty to the USB interface above it, then
 * through a scan of the USB devices to the function that holds this interface. A step that fails
 * yields an empty string.
 */
#include "wrapper/linux/Udev.h"
#include "wrapper/linux/UdevPnp.h"
#include "wrapper/linux/UsbTree.h"

#include <string_view>

namespace usb
{
namespace
{
/** The tty of this port name, given as its device node ("/dev/ttyACM0") or its kernel name ("ttyACM0"). */
udev::Device findTty (struct ::udev& context, const std::string& portName)
{
    udev::Enumeration enumeration (udev_enumerate_new (&context));

    if (portName.empty() || enumeration == nullptr ||
        udev_enumerate_add_match_subsystem (enumeration.get(), "tty") < 0 ||
        udev_enumerate_scan_devices (enumeration.get()) < 0)
        return {};

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach (entry, udev_enumerate_get_list_entry (enumeration.get()))
    {
        udev::Device tty (udev_device_new_from_syspath (&context, udev_list_entry_get_name (entry)));

        if (tty == nullptr)
            continue;

        const char* node = udev_device_get_devnode (tty.get());
        const char* name = udev_device_get_sysname (tty.get());

        if ((node != nullptr && portName == node) || (name != nullptr && portName == name))
            return tty;
    }

    return {};
}
} // namespace

std::string UdevPnp::instanceOfUsbIdentity (std::uint16_t vid, std::uint16_t pid) const
{
    const udev::Context context (udev_new());

    // The scan is in device-path order, so of two devices with the same identity the one with the
    // lower path is returned.
    if (context != nullptr)
        for (const auto& device : udev::scanUsbDevices (*context))
            if (device.vid == vid && device.pid == pid)
                return device.devpath;

    return {};
}

std::string UdevPnp::parentOf (const std::string& instance) const
{
    const udev::Context context (udev_new());

    if (context == nullptr)
        return {};

    // A composite function's instance is an interface path such as "/devices/x/1-3/1-3:1.0", which
    // gives "/devices/x/1-3"; a function that is the whole device gives what lies above the
    // device.
    const auto device = udev::fromDevpath (*context, instance);

    // The parent belongs to the device and goes with it.
    return device != nullptr ? udev::devpathOf (udev_device_get_parent (device.get())) : std::string();
}

std::string UdevPnp::instanceOfSerialPort (const std::string& portName) const
{
    const udev::Context context (udev_new());

    if (context == nullptr)
        return {};

    const auto tty = findTty (*context, portName);
    // The interface is borrowed from tty, so tty has to live until the path has been read.
    auto* interface = tty != nullptr
                          ? udev_device_get_parent_with_subsystem_devtype (tty.get(), "usb", "usb_interface")
                          : nullptr;

    if (interface == nullptr)
        return {};

    // With interfaces 2 and 3 in one association, a tty below 3 yields the path of 2.
    return udev::functionHolding (udev::scanUsbDevices (*context), udev::devpathOf (interface));
}

std::string UdevPnp::parentOfSerialPort (const std::string& portName) const
{
    const auto instance = instanceOfSerialPort (portName);
    return instance.empty() ? std::string() : parentOf (instance);
}
} // namespace usb
