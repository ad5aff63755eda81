#include "wrapper/UsbDeviceList.h"

#include "vl/windows/DeviceTree.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cctype>

// Every node that the USB bus driver enumerated: devices, and the functions that Windows' composite driver
// (usbccgp) makes of a composite device, "USB\VID_...&PID_...&MI_nn". A function's driver is the service
// that runs it; WinUSB's service is "WinUSB", the name the DFU tool needs.
namespace usb
{
namespace
{
std::optional<std::string> textProperty (HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    wchar_t text[512] {};

    if (! ::SetupDiGetDeviceRegistryPropertyW (set, &device, property, nullptr,
                                               reinterpret_cast<BYTE*> (text),
                                               sizeof (text) - sizeof (wchar_t), nullptr) ||
        text[0] == L'\0')
        return std::nullopt;

    return vl::windows::narrow (text);
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(),
                                               [] (unsigned char x, unsigned char y)
                                               { return std::tolower (x) == std::tolower (y); });
}

/** A hub, or the composite device above its functions, which are listed themselves. */
bool isNoFunction (const std::optional<std::string>& service)
{
    if (! service)
        return false;

    for (const auto* name : { "usbhub", "usbhub3", "usbccgp" })
        if (equalsIgnoringCase (*service, name))
            return true;

    return false;
}

/** The device a function belongs to: its parent when it is one of a composite device's ("&MI_"). */
std::string devicePathOf (const std::string& instance, vl::windows::DeviceNode node)
{
    auto upper = instance;
    std::transform (upper.begin(), upper.end(), upper.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::toupper (c)); });

    if (upper.find ("&MI_") == std::string::npos)
        return instance;

    const auto parent = vl::windows::parentOf (node);
    const auto parentId = parent ? vl::windows::instanceIdOf (*parent) : std::nullopt;
    return parentId.value_or (instance);
}
} // namespace

std::vector<DeviceRecord> listDevices()
{
    const auto set = ::SetupDiGetClassDevsW (nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);

    if (set == INVALID_HANDLE_VALUE)
        return {};

    std::vector<DeviceRecord> records;
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof (device);

    for (DWORD index = 0; ::SetupDiEnumDeviceInfo (set, index, &device); ++index)
    {
        const auto instance = vl::windows::instanceIdOf (device.DevInst);
        const auto identity = instance ? vl::windows::usbIdentityIn (*instance) : std::nullopt;

        if (! identity)
            continue; // root hubs and the like

        auto service = textProperty (set, device, SPDRP_SERVICE);

        if (isNoFunction (service))
            continue;

        // The service's key name in the registry may be written in any case; the workflow asks for one.
        if (service && equalsIgnoringCase (*service, winUsbDriverName))
            service = winUsbDriverName;

        records.push_back ({ .vid = identity->vendorId,
                             .pid = identity->productId,
                             .driver = service,
                             .instance = *instance,
                             .devicePath = devicePathOf (*instance, device.DevInst) });
    }

    ::SetupDiDestroyDeviceInfoList (set);

    std::stable_sort (records.begin(), records.end(),
                      [] (const auto& a, const auto& b) { return a.instance < b.instance; });
    return records;
}
} // namespace usb
