#include "wrapper/UsbPlace.h"
#include "wrapper/windows/UsbPortPath.h"

#include "vl/windows/DeviceTree.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Before the headers that declare the keys and the interface class, so that they are defined here.
#include <initguid.h>

#include <cfgmgr32.h>
#include <devpkey.h>
#include <setupapi.h>
#include <usbiodef.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

// The path is the one dfu-util's --path takes, which libusb forms on Windows: the bus is the place of the
// root hub's host controller in the list of present USB host controllers, counted from 1; each port is a
// device's address on its hub.
namespace usb
{
namespace
{
// A hub's ports are numbered from 1; USB allows five hubs between the root hub and a device, libusb seven.
constexpr unsigned long highestPort = 255;
constexpr std::size_t mostTiers = 7;

std::string upper (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::toupper (c)); });
    return text;
}

bool isRootHub (const std::string& instance)
{
    return upper (instance).rfind ("USB\\ROOT_HUB", 0) == 0;
}

std::optional<vl::windows::DeviceNode> nodeOf (const std::string& instance)
{
    // An instance identifier is ASCII only.
    std::wstring wide (instance.begin(), instance.end());
    DEVINST node = 0;

    if (::CM_Locate_DevNodeW (&node, wide.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
        return std::nullopt;

    return node;
}

std::optional<unsigned long> addressOf (vl::windows::DeviceNode node)
{
    DEVPROPTYPE type = 0;
    ULONG address = 0;
    ULONG size = sizeof (address);

    if (::CM_Get_DevNode_PropertyW (node, &DEVPKEY_Device_Address, &type, reinterpret_cast<BYTE*> (&address),
                                    &size, 0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_UINT32 || size != sizeof (address))
        return std::nullopt;

    return address;
}

/** The bus of the root hub below this host controller, as libusb counts it; 0 when it is not listed. */
unsigned long busOfHostController (vl::windows::DeviceNode controller)
{
    // Told apart by instance, the device's identity: a node handle need not be the same in two listings.
    const auto instance = vl::windows::instanceIdOf (controller);

    if (! instance)
        return 0;

    const auto set = ::SetupDiGetClassDevsW (&GUID_DEVINTERFACE_USB_HOST_CONTROLLER, nullptr, nullptr,
                                             DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);

    if (set == INVALID_HANDLE_VALUE)
        return 0;

    unsigned long bus = 0;
    SP_DEVICE_INTERFACE_DATA listed {};
    listed.cbSize = sizeof (listed);

    for (DWORD index = 0;
         bus == 0 &&
         ::SetupDiEnumDeviceInterfaces (set, nullptr, &GUID_DEVINTERFACE_USB_HOST_CONTROLLER, index, &listed);
         ++index)
    {
        SP_DEVINFO_DATA device {};
        device.cbSize = sizeof (device);

        // The detail is only asked for the device it belongs to; a too small buffer still gives that.
        ::SetupDiGetDeviceInterfaceDetailW (set, &listed, nullptr, 0, nullptr, &device);

        if (vl::windows::instanceIdOf (device.DevInst) == instance)
            bus = index + 1;
    }

    ::SetupDiDestroyDeviceInfoList (set);
    return bus;
}
} // namespace

std::string portPathFrom (unsigned long bus, const std::vector<unsigned long>& portsUpward)
{
    if (bus == 0 || portsUpward.empty() || portsUpward.size() > mostTiers)
        return {};

    std::string path = std::to_string (bus);
    char separator = '-';

    for (auto port = portsUpward.rbegin(); port != portsUpward.rend(); ++port)
    {
        if (*port == 0 || *port > highestPort)
            return {};

        path += separator;
        path += std::to_string (*port);
        separator = '.';
    }

    return path;
}

std::string portPathOf (const std::string& devicePath)
{
    // A function of a composite device is no device of its own, as an interface is none on Linux.
    if (! vl::windows::usbIdentityIn (devicePath) || upper (devicePath).find ("&MI_") != std::string::npos)
        return {};

    auto node = nodeOf (devicePath);
    std::vector<unsigned long> ports;

    while (node && ports.size() <= mostTiers)
    {
        const auto address = addressOf (*node);
        const auto parent = vl::windows::parentOf (*node);
        const auto parentId = parent ? vl::windows::instanceIdOf (*parent) : std::nullopt;

        if (! address || ! parentId)
            return {};

        ports.push_back (*address);

        if (isRootHub (*parentId))
        {
            const auto controller = vl::windows::parentOf (*parent);
            return controller ? portPathFrom (busOfHostController (*controller), ports) : std::string();
        }

        // Up through hubs only: a device below anything else is on no USB port of this computer's.
        if (! vl::windows::usbIdentityIn (*parentId))
            return {};

        node = parent;
    }

    return {};
}
} // namespace usb
