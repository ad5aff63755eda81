// Wine keeps no device tree: its CM_Locate_DevNodeW, CM_Get_Parent and CM_Get_DevNode_PropertyW find
// nothing. This stands in for Windows' setupapi.dll in the road's program folder and answers the three from
// the devices the test wrote into Wine's registry, each with its parent as the DEVPKEY_Device_Parent
// property, as Windows reports it. Every other call goes to Wine's own setupapi, loaded as wsetupapi.dll.
// This DLL defines the three calls itself, so they are not imports here.
#define _CFGMGR32_
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <initguid.h>

#include <cfgmgr32.h>
#include <devpkey.h>
#include <setupapi.h>

#include <mutex>
#include <string>

namespace
{
struct Wine
{
    HMODULE module = ::LoadLibraryW (L"wsetupapi.dll");

    template <typename Function>
    Function* get (const char* name) const
    {
        return module != nullptr
                   ? reinterpret_cast<Function*> (reinterpret_cast<void*> (::GetProcAddress (module, name)))
                   : nullptr;
    }

    decltype (&::SetupDiCreateDeviceInfoList) createList =
        get<decltype (::SetupDiCreateDeviceInfoList)> ("SetupDiCreateDeviceInfoList");
    decltype (&::SetupDiOpenDeviceInfoW) openDevice =
        get<decltype (::SetupDiOpenDeviceInfoW)> ("SetupDiOpenDeviceInfoW");
    decltype (&::SetupDiGetDevicePropertyW) property =
        get<decltype (::SetupDiGetDevicePropertyW)> ("SetupDiGetDevicePropertyW");
    decltype (&::SetupDiDestroyDeviceInfoList) destroyList =
        get<decltype (::SetupDiDestroyDeviceInfoList)> ("SetupDiDestroyDeviceInfoList");
    decltype (&::CM_Get_Device_IDW) deviceId = get<decltype (::CM_Get_Device_IDW)> ("CM_Get_Device_IDW");

    // Every node handed out stays valid while the set that holds it lives: for the process.
    HDEVINFO located = createList != nullptr ? createList (nullptr, nullptr) : INVALID_HANDLE_VALUE;
    std::mutex lock;

    bool usable() const
    {
        return openDevice != nullptr && destroyList != nullptr && property != nullptr &&
               deviceId != nullptr && located != INVALID_HANDLE_VALUE;
    }
};

Wine& wine()
{
    static Wine instance;
    return instance;
}

/** A device is present while its key is in the registry's device list. */
bool isPresent (const std::wstring& instance)
{
    HKEY key = nullptr;

    if (::RegOpenKeyExW (HKEY_LOCAL_MACHINE, (L"System\\CurrentControlSet\\Enum\\" + instance).c_str(), 0,
                         KEY_READ, &key) != ERROR_SUCCESS)
        return false;

    ::RegCloseKey (key);
    return true;
}

std::wstring idOf (DEVINST node)
{
    wchar_t id[MAX_DEVICE_ID_LEN] {};
    return wine().deviceId (node, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS ? std::wstring (id)
                                                                          : std::wstring();
}

CONFIGRET locate (PDEVINST node, const std::wstring& instance)
{
    auto& w = wine();
    std::lock_guard guard (w.lock);
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof (device);

    if (! isPresent (instance) || ! w.openDevice (w.located, instance.c_str(), nullptr, 0, &device))
        return CR_NO_SUCH_DEVNODE;

    *node = device.DevInst;
    return CR_SUCCESS;
}

/** The property of the node's device as SetupAPI reads it from the registry, in a set of its own. */
CONFIGRET propertyOf (DEVINST node, const DEVPROPKEY& key, DEVPROPTYPE* type, BYTE* buffer, ULONG* size)
{
    auto& w = wine();
    const auto instance = idOf (node);

    if (instance.empty() || ! isPresent (instance))
        return CR_NO_SUCH_DEVNODE;

    const auto set = w.createList (nullptr, nullptr);

    if (set == INVALID_HANDLE_VALUE)
        return CR_FAILURE;

    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof (device);
    DWORD needed = 0;
    auto result = CR_SUCCESS;

    if (! w.openDevice (set, instance.c_str(), nullptr, 0, &device))
        result = CR_NO_SUCH_DEVNODE;
    else if (! w.property (set, &device, &key, type, buffer, *size, &needed, 0))
    {
        const auto error = ::GetLastError();
        result = error == ERROR_INSUFFICIENT_BUFFER ? CR_BUFFER_SMALL : CR_NO_SUCH_VALUE;
    }

    *size = needed;
    w.destroyList (set);
    return result;
}
} // namespace

extern "C" CONFIGRET WINAPI CM_Locate_DevNodeW (PDEVINST node, DEVINSTID_W instance, ULONG flags)
{
    if (node == nullptr)
        return CR_INVALID_POINTER;

    *node = 0;

    // Only what the program asks: a present device by its instance.
    if (! wine().usable() || instance == nullptr || flags != CM_LOCATE_DEVNODE_NORMAL)
        return CR_CALL_NOT_IMPLEMENTED;

    return locate (node, instance);
}

extern "C" CONFIGRET WINAPI CM_Get_Parent (PDEVINST parent, DEVINST node, ULONG flags)
{
    if (parent == nullptr)
        return CR_INVALID_POINTER;

    *parent = 0;

    if (! wine().usable() || flags != 0)
        return CR_CALL_NOT_IMPLEMENTED;

    wchar_t text[MAX_DEVICE_ID_LEN] {};
    DEVPROPTYPE type = 0;
    ULONG size = sizeof (text) - sizeof (wchar_t);
    const auto found = propertyOf (node, DEVPKEY_Device_Parent, &type, reinterpret_cast<BYTE*> (text), &size);

    if (found == CR_NO_SUCH_VALUE)
        return CR_NO_SUCH_DEVNODE; // the top of the tree
    if (found != CR_SUCCESS)
        return found;
    if (type != DEVPROP_TYPE_STRING)
        return CR_FAILURE;

    return locate (parent, text);
}

extern "C" CONFIGRET WINAPI CM_Get_DevNode_PropertyW (DEVINST node, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                                      PBYTE buffer, PULONG size, ULONG flags)
{
    if (key == nullptr || type == nullptr || size == nullptr || (buffer == nullptr && *size != 0))
        return CR_INVALID_POINTER;

    if (! wine().usable() || flags != 0)
        return CR_CALL_NOT_IMPLEMENTED;

    return propertyOf (node, *key, type, buffer, size);
}
