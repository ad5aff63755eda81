/*
 * Builds a snapshot of the USB devices in two passes. The first sorts the udev entries into
 * devices and interfaces, keyed by device path, and the second joins them and groups each device's
 * interfaces into functions. The grouping relies on the interfaces being sorted by number and on
 * the udev handle still being open, since the raw descriptors are read only then. Lookups by
 * interface path work on the finished snapshot and need no udev.
 */
#include "wrapper/linux/SysfsHex.h"
#include "wrapper/linux/Udev.h"
#include "wrapper/linux/UsbDescriptors.h"
#include "wrapper/linux/UsbTree.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace usb::udev
{
namespace
{
struct Interface
{
    std::string devpath;
    int number = 0;
    std::optional<std::string> driver;
};

std::optional<int> hexValue (const std::optional<std::string>& text)
{
    return text ? sysfsHex (*text) : std::nullopt;
}

std::optional<std::string> boundDriver (udev_device& device)
{
    const char* driver = udev_device_get_driver (&device);

    // usbfs is what a program that claimed the interface looks like; it is no kernel driver of its own.
    if (driver == nullptr || std::string_view (driver).empty() || std::string_view (driver) == "usbfs")
        return std::nullopt;

    return std::string (driver);
}

std::vector<std::uint8_t> rawDescriptors (udev_device& device)
{
    // Read as a file: the attribute is binary and holds zero bytes.
    const char* syspath = udev_device_get_syspath (&device);

    if (syspath == nullptr)
        return {};

    std::ifstream in (std::string (syspath) + "/descriptors", std::ios::binary);
    // A file that cannot be opened gives no bytes, hence no associations, and each interface of a
    // composite device becomes a function of its own.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

std::string parentPath (const std::string& devpath)
{
    const auto slash = devpath.rfind ('/');
    return slash == std::string::npos ? std::string() : devpath.substr (0, slash);
}

UsbFunction functionOf (const std::string& instance, const std::vector<const Interface*>& members)
{
    UsbFunction function { .instance = instance, .interfaces = {}, .kernelDriver = std::nullopt };

    for (const auto* member : members)
    {
        function.interfaces.push_back (member->devpath);

        // Members come in interface order, so the bound driver with the lowest interface number
        // wins; later ones are ignored.
        if (! function.kernelDriver)
            function.kernelDriver = member->driver;
    }

    return function;
}

std::vector<UsbFunction> functionsOf (udev_device& device, int deviceClass,
                                      const std::vector<Interface>& interfaces)
{
    // Class 0x00 leaves the class to the interfaces and 0xEF is the one used with associations.
    // With any other class, or with fewer than two interfaces, the device is a single function
    // whose instance is the device path itself.
    const bool composite = (deviceClass == 0x00 || deviceClass == 0xEF) && interfaces.size() > 1;

    if (! composite)
    {
        std::vector<const Interface*> all;

        for (const auto& interface : interfaces)
            all.push_back (&interface);

        return { functionOf (devpathOf (&device), all) };
    }

    const auto bytes = rawDescriptors (device);
    const auto associations = interfaceAssociations (bytes);
    std::vector<UsbFunction> functions;
    // Marks interfaces already placed, so that each lands in exactly one function even if
    // associations overlap.
    std::vector<bool> taken (interfaces.size(), false);

    for (std::size_t i = 0; i < interfaces.size(); ++i)
    {
        if (taken[i])
            continue;

        const auto number = interfaces[i].number;
        // The sum is computed as int, so first + count cannot wrap at 255. An association with a
        // count of zero matches no interface.
        const auto association =
            std::find_if (associations.begin(), associations.end(),
                          [&] (const auto& a) { return number >= a.first && number < a.first + a.count; });
        std::vector<const Interface*> members;

        // Starting at i is enough, as everything before it is taken. Interfaces 0, 1, 2 with the
        // association { 1, 2 } give two functions: 0 alone, then 1 and 2 under the path of 1.
        // Numbers the association names but the device lacks are simply absent.
        for (std::size_t j = i; j < interfaces.size(); ++j)
        {
            const auto other = interfaces[j].number;
            const bool member =
                association != associations.end()
                    ? other >= association->first && other < association->first + association->count
                    : j == i;

            if (member && ! taken[j])
            {
                taken[j] = true;
                members.push_back (&interfaces[j]);
            }
        }

        functions.push_back (functionOf (interfaces[i].devpath, members));
    }

    return functions;
}
} // namespace

std::vector<UsbDevice> scanUsbDevices (struct ::udev& context)
{
    Enumeration enumeration (udev_enumerate_new (&context));

    if (enumeration == nullptr || udev_enumerate_add_match_subsystem (enumeration.get(), "usb") < 0 ||
        udev_enumerate_scan_devices (enumeration.get()) < 0)
        return {};

    // Two maps, because the join must not depend on whether a device is listed before its
    // interfaces. The Device handle is kept beside its record for reading the descriptors later.
    std::map<std::string, std::pair<Device, UsbDevice>> devices; // ordered by device path
    std::map<std::string, std::vector<Interface>> interfaces;    // by the device path of their device

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach (entry, udev_enumerate_get_list_entry (enumeration.get()))
    {
        Device device (udev_device_new_from_syspath (&context, udev_list_entry_get_name (entry)));

        if (device == nullptr)
            continue; // gone, or a link left behind by a removed device

        // The type may be null, which a std::string must not be built from.
        const std::string devtype =
            udev_device_get_devtype (device.get()) != nullptr ? udev_device_get_devtype (device.get()) : "";
        const auto devpath = devpathOf (device.get());

        if (devtype == "usb_device")
        {
            const auto vid = hexValue (attribute (*device, "idVendor"));
            const auto pid = hexValue (attribute (*device, "idProduct"));

            if (! vid || ! pid)
                continue;

            const char* node = udev_device_get_devnode (device.get());
            UsbDevice record { .devpath = devpath,
                               .vid = static_cast<std::uint16_t> (*vid),
                               .pid = static_cast<std::uint16_t> (*pid),
                               .deviceClass = hexValue (attribute (*device, "bDeviceClass")).value_or (0),
                               .node = node != nullptr ? node : "",
                               .functions = {} };
            // The handle moves into the map last: the attributes and the node name are read
            // through it above, and the record holds its own copies.
            devices.emplace (devpath, std::make_pair (std::move (device), std::move (record)));
        }
        else if (devtype == "usb_interface")
        {
            const auto number = hexValue (attribute (*device, "bInterfaceNumber"));

            if (! number)
                continue;

            // The key is the path one level up, so ".../1-3/1-3:1.0" is filed under ".../1-3", the
            // path its device has in the other map.
            interfaces[parentPath (devpath)].push_back (
                { .devpath = devpath, .number = *number, .driver = boundDriver (*device) });
        }
    }

    std::vector<UsbDevice> result;

    for (auto& [devpath, entry] : devices)
    {
        // A device without interfaces gets an empty list here and still ends up with one function.
        // Interfaces whose device was left out are never looked up, and so drop out.
        auto& own = interfaces[devpath];
        // Sorting makes the first member of a function its lowest-numbered interface, which names
        // the function's instance and has first say on the driver.
        std::stable_sort (own.begin(), own.end(),
                          [] (const auto& a, const auto& b) { return a.number < b.number; });
        entry.second.functions = functionsOf (*entry.first, entry.second.deviceClass, own);
        result.push_back (std::move (entry.second));
    }

    return result;
}

std::string functionHolding (const std::vector<UsbDevice>& devices, const std::string& interfaceDevpath)
{
    // Compares whole paths against every member, not just the first, so any interface of an
    // association leads to the instance of its function.
    for (const auto& device : devices)
        for (const auto& function : device.functions)
            if (std::find (function.interfaces.begin(), function.interfaces.end(), interfaceDevpath) !=
                function.interfaces.end())
                return function.instance;

    return {};
}
} // namespace usb::udev
