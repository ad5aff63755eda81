/*
 * Rebuilds the device tree from two sources: SetupAPI says which devices are present and in what
 * order, and the registry's Enum key holds the values and properties of each. The present lists
 * pass every instance id they get through nodeOf, which reads the registry, while knownDevices
 * walks the registry alone and so also finds devices that are not present. portPathOf joins the
 * two, climbing by the registry's parent properties and then ranking the host controller in
 * SetupAPI's list. Nothing is cached between calls, and a missing key or value gives an empty
 * result.
 */
#include "DeviceView.h"
#include "WideText.h"
#include "WineWorld.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <setupapi.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace wineworld
{
namespace
{
// Relative to HKEY_LOCAL_MACHINE, where Key opens its paths, and without a closing backslash, so
// each use adds its own.
const std::wstring enumRoot = L"System\\CurrentControlSet\\Enum";

// Used on both sides of a comparison to make it ignore case. The lambda takes an unsigned char
// because std::toupper is undefined for negative values.
std::string upper (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::toupper (c)); });
    return text;
}

// Expects the braces and dashes of the registry form: "{00112233-4455-6677-8899-aabbccddeeff}"
// gives Data1 0x00112233, Data2 0x4455, Data3 0x6677 and Data4 beginning 0x88, 0x99, 0xaa. The
// parts are read into wider integers first, since sscanf writes a full int for each and would
// overrun the shorter GUID fields. Parts after a mismatch stay zero.
GUID guidOf (const char* text)
{
    GUID guid {};
    unsigned long data1 = 0;
    unsigned int data2 = 0, data3 = 0, bytes[8] {};
    std::sscanf (text, "{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &data1, &data2, &data3, &bytes[0],
                 &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7]);
    guid.Data1 = data1;
    guid.Data2 = static_cast<unsigned short> (data2);
    guid.Data3 = static_cast<unsigned short> (data3);

    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<unsigned char> (bytes[i]);

    return guid;
}

// A registry key opened for reading and closed with the object. A key that does not exist is no
// error: it tests false, lists no subkeys and has no values, so callers can chain a read onto the
// constructor.
class Key
{
public:
    explicit Key (const std::wstring& path)
    {
        if (::RegOpenKeyExW (HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            handle = nullptr;
    }

    ~Key()
    {
        if (handle != nullptr)
            ::RegCloseKey (handle);
    }

    // A copy would close the same handle a second time.
    Key (const Key&) = delete;
    Key& operator= (const Key&) = delete;

    explicit operator bool() const { return handle != nullptr; }

    std::vector<std::wstring> subkeys() const
    {
        std::vector<std::wstring> names;
        wchar_t name[256];

        for (DWORD index = 0;; ++index)
        {
            // In and out: the buffer's capacity going in, the name's length without its terminator
            // coming out. It must be set again on each round, or a name longer than the one before
            // would not fit and would end the list early. Key names have at most 255 characters,
            // so 256 holds any of them.
            DWORD size = 256;

            if (::RegEnumKeyExW (handle, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;

            names.emplace_back (name, size);
        }

        return names;
    }

    /** The value's bytes and registry type; none when it is missing. */
    std::optional<std::pair<DWORD, std::vector<BYTE>>> value (const wchar_t* name) const
    {
        // Asks twice, first for the size and then for the bytes. A null name reads the key's
        // default value, which is where the properties are kept.
        DWORD type = 0, size = 0;

        if (handle == nullptr ||
            ::RegQueryValueExW (handle, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;

        std::vector<BYTE> data (size);

        if (::RegQueryValueExW (handle, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;

        // The second call reports how much it really wrote, which may be less than the size first
        // given.
        data.resize (size);
        return std::make_pair (type, std::move (data));
    }

    // Takes plain strings and the property types, which carry 0xFFFF in their upper half, such as
    // 0xFFFF0012; other registry types give an empty string. The lower half is not looked at here,
    // so parentOf checks it before it calls this.
    std::string text (const wchar_t* name) const
    {
        const auto found = value (name);

        if (! found || (found->first != REG_SZ && (found->first & 0xFFFF0000) != 0xFFFF0000))
            return {};

        // The stored size usually counts the terminator: "COM6" takes 10 bytes, which is 5
        // characters, and the loop below trims it to 4. Without that, comparisons with ordinary
        // strings would fail.
        std::wstring text (reinterpret_cast<const wchar_t*> (found->second.data()),
                           found->second.size() / sizeof (wchar_t));

        while (! text.empty() && text.back() == L'\0')
            text.pop_back();

        return narrow (text);
    }

private:
    HKEY handle = nullptr;
};

// The property number becomes four lowercase hexadecimal digits, so 10 gives the key "000a". The
// property itself is that key's default value.
std::wstring propertyKey (const std::string& instance, const char* fmtid, std::uint32_t pid)
{
    return enumRoot + L"\\" + wide (instance) + L"\\Properties\\" + wide (fmtid) + L"\\" +
           wide (fmt::format ("{:04x}", pid));
}

std::optional<std::string> instanceIdOf (HDEVINFO set, SP_DEVINFO_DATA& device)
{
    // Zeroed, and one character longer than the length passed, so the text is always terminated.
    wchar_t id[512] {};

    if (! ::SetupDiGetDeviceInstanceIdW (set, &device, id, 511, nullptr))
        return std::nullopt;

    return narrow (id);
}

/** The present host controllers, in the order SetupAPI lists their interface, which libusb numbers. */
std::vector<std::string> hostControllers()
{
    const auto iface = guidOf (hostControllerInterface);
    const auto set = ::SetupDiGetClassDevsW (&iface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    std::vector<std::string> controllers;

    if (set == INVALID_HANDLE_VALUE)
        return controllers;

    SP_DEVICE_INTERFACE_DATA listed {};
    listed.cbSize = sizeof (listed);

    // The order must be kept as listed, since portPathOf turns a controller's position into the
    // bus number.
    for (DWORD index = 0; ::SetupDiEnumDeviceInterfaces (set, nullptr, &iface, index, &listed); ++index)
    {
        // The detail call below is made only to learn which device the interface belongs to. It
        // passes no buffer for the path, so its result is not used, and instanceIdOf decides
        // whether the entry counts.
        SP_DEVINFO_DATA device {};
        device.cbSize = sizeof (device);
        ::SetupDiGetDeviceInterfaceDetailW (set, &listed, nullptr, 0, nullptr, &device);

        if (const auto id = instanceIdOf (set, device))
            controllers.push_back (*id);
    }

    ::SetupDiDestroyDeviceInfoList (set);
    return controllers;
}
} // namespace

// Only a missing device key gives none; a missing value leaves its field empty.
std::optional<Node> nodeOf (const std::string& instance)
{
    const Key key (enumRoot + L"\\" + wide (instance));

    if (! key)
        return std::nullopt;

    Node node { .instance = instance,
                .service = key.text (L"Service"),
                .classGuid = key.text (L"ClassGUID"),
                .name = key.text (L"FriendlyName") };

    if (node.name.empty())
        node.name = key.text (L"DeviceDesc");

    // The port name is kept one key below the device's own, and stays empty for a device that has
    // none.
    node.portName = Key (enumRoot + L"\\" + wide (instance) + L"\\Device Parameters").text (L"PortName");
    return node;
}

std::vector<Node> presentUsbDevices()
{
    std::vector<Node> nodes;
    // With no class GUID given, DIGCF_ALLCLASSES is needed for the enumerator name to be the only
    // filter.
    const auto set = ::SetupDiGetClassDevsW (nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);

    if (set == INVALID_HANDLE_VALUE)
        return nodes;

    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof (device);

    for (DWORD index = 0; ::SetupDiEnumDeviceInfo (set, index, &device); ++index)
        if (const auto id = instanceIdOf (set, device))
            if (auto node = nodeOf (*id))
                nodes.push_back (std::move (*node));

    ::SetupDiDestroyDeviceInfoList (set);
    return nodes;
}

std::vector<Node> knownDevices()
{
    std::vector<Node> nodes;
    const Key root (enumRoot);

    // Instance ids have three parts, each a level of keys: enumerator, device and instance, as in
    // USB\VID_1234&PID_5678\SN1. The loops join them again into the id that nodeOf takes.
    for (const auto& enumerator : root.subkeys())
    {
        const Key bus (enumRoot + L"\\" + enumerator);

        for (const auto& id : bus.subkeys())
        {
            const Key device (enumRoot + L"\\" + enumerator + L"\\" + id);

            for (const auto& instance : device.subkeys())
                if (auto node = nodeOf (narrow (enumerator + L"\\" + id + L"\\" + instance)))
                    nodes.push_back (std::move (*node));
        }
    }

    return nodes;
}

std::optional<Node> presentSerialPort (const std::string& portName)
{
    const auto iface = guidOf (comPortInterface);
    const auto set = ::SetupDiGetClassDevsW (&iface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);

    if (set == INVALID_HANDLE_VALUE)
        return std::nullopt;

    std::optional<Node> found;
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof (device);

    // A USB port of that name before any other, such as one Wine itself may list for a port it maps.
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo (set, index, &device); ++index)
    {
        const auto id = instanceIdOf (set, device);
        auto node = id ? nodeOf (*id) : std::nullopt;

        if (! node || upper (node->portName) != upper (portName))
            continue;

        const auto isUsb = upper (node->instance).rfind ("USB\\", 0) == 0;

        // The first match is kept as a fallback, and a USB match replaces it and ends the search.
        // If another bus lists COM6 first and USB second, the USB node is returned; with no USB
        // match, the earliest one is.
        if (! found || isUsb)
            found = std::move (node);

        if (isUsb)
            break;
    }

    ::SetupDiDestroyDeviceInfoList (set);
    return found;
}

std::optional<std::string> parentOf (const std::string& instance)
{
    const Key key (propertyKey (instance, parentKey, parentPid));
    const auto value = key.value (nullptr);

    // The type must be exactly 0xFFFF0012, the string property; any other type counts as no
    // parent.
    if (! value || value->first != (0xFFFF0000 | 0x12))
        return std::nullopt;

    return key.text (nullptr);
}

std::optional<std::uint32_t> addressOf (const std::string& instance)
{
    const auto value = Key (propertyKey (instance, addressKey, addressPid)).value (nullptr);

    // The size has to match exactly, because the bytes are copied straight into a four-byte
    // integer.
    if (! value || value->first != (0xFFFF0000 | 0x07) || value->second.size() != sizeof (std::uint32_t))
        return std::nullopt;

    std::uint32_t address = 0;
    std::copy (value->second.begin(), value->second.end(), reinterpret_cast<BYTE*> (&address));
    return address;
}

// Collects addresses from the device upwards, then writes them from the top down. A device at
// address 2 on a hub at address 3, below the root hub of the second controller, collects 2 and 3
// and gives "2-3.2". The limit on the loop also ends a climb whose parents form a circle, with an
// empty path.
std::string portPathOf (const std::string& instance)
{
    std::vector<std::uint32_t> ports;
    auto node = instance;

    // USB allows seven tiers below the root hub.
    while (ports.size() < 8)
    {
        const auto address = addressOf (node);
        const auto parent = parentOf (node);

        if (! address || ! parent)
            return {};

        ports.push_back (*address);

        // Tested as a prefix, so names with a suffix such as ROOT_HUB30 match too. The root hub's
        // own address is never collected: the climb stops here, and the bus number takes its
        // place.
        if (upper (*parent).rfind ("USB\\ROOT_HUB", 0) == 0)
        {
            const auto controller = parentOf (*parent);
            const auto controllers = hostControllers();
            const auto at = controller ? std::find (controllers.begin(), controllers.end(), *controller)
                                       : controllers.end();

            if (at == controllers.end())
                return {};

            auto path = std::to_string (at - controllers.begin() + 1);
            // The dash comes once, after the bus number; every later port is set off by a dot.
            char separator = '-';

            for (auto port = ports.rbegin(); port != ports.rend(); ++port)
            {
                path += separator + std::to_string (*port);
                separator = '.';
            }

            return path;
        }

        node = *parent;
    }

    return {};
}

// The registry's own name wins, and the table below is asked only when that is missing or empty.
// GUIDs are compared there without regard to case.
std::string classNameOf (const std::string& classGuid)
{
    const Key key (L"System\\CurrentControlSet\\Control\\Class\\" + wide (classGuid));

    if (auto name = key.text (L"Class"); ! name.empty())
        return name;

    // Windows' own setup classes, which a fresh Wine prefix may not list.
    const std::pair<const char*, const char*> known[] = {
        { usbClass, "USB" },
        { mediaClass, "MEDIA" },
        { portsClass, "Ports" },
        { usbDeviceClass, "USBDevice" },
    };

    for (const auto& [guid, name] : known)
        if (upper (guid) == upper (classGuid))
            return name;

    return {};
}
} // namespace wineworld
