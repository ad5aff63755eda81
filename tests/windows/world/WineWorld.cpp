/*
 * Turns a state and a board into a list of device nodes and makes the registry agree with it.
 * devicesIn puts the host controller and root hub first and adds what boardDevices gives for the
 * state. apply removes the nodes of any board and state that are not in that list, then passes
 * each wanted node to write, which stores its values through a Writer. The instance identifier
 * ties this together: it names the Enum key, tells wanted nodes from leftover ones, and is built
 * into the interface keys.
 */
#include "WineWorld.h"
#include "WideText.h"

#include "support/Models.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fmt/format.h>

#include <algorithm>

namespace wineworld
{
namespace
{
const std::wstring enumRoot = L"System\\CurrentControlSet\\Enum\\";
const std::wstring interfaceRoot = L"System\\CurrentControlSet\\Control\\DeviceClasses\\";
// The registry type of a device property: the property's own type in the low word.
constexpr DWORD propertyType = 0xFFFF0000;
constexpr DWORD uint32Type = 0x07;
constexpr DWORD stringType = 0x12;

// The Bluetooth audio functions' identities are the simulator's (its UsbWorld); the others the model table's.
constexpr Board boards[] = {
    { testsupport::sentrox30.slug, 0x0503, testsupport::sentrox30.cdcPids[0], testsupport::sentrox30.dfuPid },
    { testsupport::sentrox60.slug, 0x0501, testsupport::sentrox60.cdcPids[0], testsupport::sentrox60.dfuPid },
};

// Four capital hex digits each, padded with zeros: 0x05E3 and 0x0608 give USB\VID_05E3&PID_0608.
// The text serves both as a hardware identifier and as the start of an instance identifier, so the
// two agree.
std::string usbId (std::uint16_t vid, std::uint16_t pid)
{
    return fmt::format ("USB\\VID_{:04X}&PID_{:04X}", vid, pid);
}

std::vector<Device> boardDevices (State state, const Board& board)
{
    using testsupport::espressifVid;
    using testsupport::makerVid;
    constexpr std::uint16_t hubVid = 0x05E3, hubPid = 0x0608, modulePid = 0x1001;

    if (state == State::dfuMode)
    {
        // The boot loader is the only node in this state, which lets isDfuDevice take the front of
        // the list. It has address 1 on the root hub, the same port as the hub of a running board.
        const auto id = usbId (makerVid, board.dfuPid);
        return { { .instance = id + "\\205E37A84B31",
                   .classGuid = usbDeviceClass,
                   .service = "WinUSB",
                   .deviceDesc = "DFU Boot Loader",
                   .address = 1,
                   .parent = rootHubInstance,
                   .hardwareIds = { id } } };
    }

    if (state == State::gone)
        return {};

    const auto hub = usbId (hubVid, hubPid) + "\\5&1F2E3D4C&0&1";
    const auto module = usbId (espressifVid, modulePid) + "\\F4:12:FA:00:00:01";
    return {
        { .instance = hub,
          .classGuid = usbClass,
          .service = "usbhub",
          .deviceDesc = "Generic USB Hub",
          .address = 1,
          .parent = rootHubInstance,
          .hardwareIds = { usbId (hubVid, hubPid) } },
        { .instance = usbId (makerVid, board.btAudioPid) + "\\6&2A3B4C5D&0&1",
          .classGuid = mediaClass,
          .service = "usbaudio",
          .deviceDesc = "USB Audio Device",
          .address = 1,
          .parent = hub,
          .hardwareIds = { usbId (makerVid, board.btAudioPid) } },
        { .instance = usbId (makerVid, board.controlPid) + "\\6&2A3B4C5D&0&2",
          .classGuid = portsClass,
          .service = "usbser",
          .deviceDesc = "USB Serial Device",
          .friendlyName = "USB Serial Device (COM5)",
          .portName = "COM5",
          .address = 2,
          .parent = hub,
          .hardwareIds = { usbId (makerVid, board.controlPid) },
          .interfaces = { comPortInterface } },
        { .instance = module,
          .classGuid = usbClass,
          .service = "usbccgp",
          .deviceDesc = "USB Composite Device",
          .address = 3,
          .parent = hub,
          .hardwareIds = { usbId (espressifVid, modulePid) } },
        // A function of a composite device has no address of its own.
        { .instance = usbId (espressifVid, modulePid) + "&MI_00\\7&3B4C5D6E&0&0000",
          .classGuid = portsClass,
          .service = "usbser",
          .deviceDesc = "USB Serial Device",
          .friendlyName = "USB Serial Device (COM6)",
          .portName = "COM6",
          .parent = module,
          .hardwareIds = { usbId (espressifVid, modulePid) + "&MI_00", usbId (espressifVid, modulePid) },
          .interfaces = { comPortInterface } },
    };
}

/** The interface's key of the device: "##?#USB#VID_...#inst#{iface}" below the interface class. */
std::wstring interfaceKeyOf (const Device& device, const std::string& iface)
{
    // A backslash would split the identifier into further registry keys, so each becomes #.
    // USB\VID_303A&PID_1001\x turns into USB#VID_303A&PID_1001#x and stays one key name.
    auto mangled = device.instance;
    std::replace (mangled.begin(), mangled.end(), '\\', '#');
    return interfaceRoot + wide (iface) + L"\\##?#" + wide (mangled) + L"#" + wide (iface);
}

std::wstring symbolicLinkOf (const Device& device, const std::string& iface)
{
    auto mangled = device.instance;
    std::replace (mangled.begin(), mangled.end(), '\\', '#');
    return L"\\\\?\\" + wide (mangled) + L"#" + wide (iface);
}

// Writes registry values one at a time and keeps going after a failure. error holds the first
// failure and stays empty while all goes well; apply returns it after the last device.
class Writer
{
public:
    std::string error;

    void text (const std::wstring& key, const wchar_t* name, const std::string& value)
    {
        const auto data = wide (value);
        // The size is in bytes and counts the terminating zero: COM5 takes (4 + 1) * 2 = 10 bytes.
        set (key, name, REG_SZ, data.c_str(), (data.size() + 1) * sizeof (wchar_t));
    }

    void texts (const std::wstring& key, const wchar_t* name, const std::vector<std::string>& values)
    {
        std::wstring data;

        for (const auto& value : values)
            data += wide (value) + L'\0';

        // Each text already ends in a zero; one more closes the list. Two identifiers A and B are
        // stored as A 0 B 0 0, and an empty list as a single zero.
        data += L'\0';
        set (key, name, REG_MULTI_SZ, data.data(), data.size() * sizeof (wchar_t));
    }

    void number (const std::wstring& key, const wchar_t* name, DWORD value)
    {
        set (key, name, REG_DWORD, &value, sizeof (value));
    }

    // Each property has a key of its own, named by the pid in four hex digits below its fmtid, and
    // the data is that key's default value, hence the null name. addressPid 30 gives 001e; a
    // string's registry type becomes 0xFFFF0012.
    void property (const std::wstring& key, const char* fmtid, std::uint32_t pid, DWORD type,
                   const void* data, std::size_t size)
    {
        set (key + L"\\Properties\\" + wide (fmtid) + L"\\" + wide (fmt::format ("{:04x}", pid)), nullptr,
             propertyType | type, data, size);
    }

private:
    void set (const std::wstring& key, const wchar_t* name, DWORD type, const void* data, std::size_t size)
    {
        HKEY handle = nullptr;

        // Creates the keys missing along the path and opens the last one if it is there already,
        // so no caller has to make Device Parameters or Properties first.
        if (const auto status = ::RegCreateKeyExW (HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                                   KEY_SET_VALUE, nullptr, &handle, nullptr);
            status != ERROR_SUCCESS)
        {
            fail (fmt::format ("cannot create {} ({})", narrow (key), status));
            return;
        }

        if (const auto status = ::RegSetValueExW (handle, name, 0, type, static_cast<const BYTE*> (data),
                                                  static_cast<DWORD> (size));
            status != ERROR_SUCCESS)
            fail (fmt::format ("cannot set {} in {} ({})", narrow (name ? name : L"(default)"), narrow (key),
                               status));

        ::RegCloseKey (handle);
    }

    void fail (std::string why)
    {
        if (error.empty())
            error = std::move (why);
    }
};

void write (Writer& writer, const Device& device)
{
    const auto key = enumRoot + wide (device.instance);
    writer.text (key, L"ClassGUID", device.classGuid);
    writer.text (key, L"DeviceDesc", device.deviceDesc);
    writer.texts (key, L"HardwareID", device.hardwareIds);

    if (! device.friendlyName.empty())
        writer.text (key, L"FriendlyName", device.friendlyName);

    if (! device.portName.empty())
        writer.text (key + L"\\Device Parameters", L"PortName", device.portName);

    // The optional tells a node without an address from one whose address is 0. Without one, no
    // property is written at all.
    if (device.address)
    {
        const DWORD address = *device.address;
        writer.property (key, addressKey, addressPid, uint32Type, &address, sizeof (address));
    }

    if (! device.parent.empty())
    {
        const auto parent = wide (device.parent);
        writer.property (key, parentKey, parentPid, stringType, parent.c_str(),
                         (parent.size() + 1) * sizeof (wchar_t));
    }

    for (const auto& iface : device.interfaces)
    {
        // One key for the device within the interface class, a # key below it for the link, and a
        // Control key whose Linked value of 1 marks the interface as active.
        const auto interfaceKey = interfaceKeyOf (device, iface);
        writer.text (interfaceKey, L"DeviceInstance", device.instance);
        writer.text (interfaceKey + L"\\#", L"SymbolicLink", narrow (symbolicLinkOf (device, iface)));
        writer.number (interfaceKey + L"\\#\\Control", L"Linked", 1);
    }

    // SetupAPI lists a node once it has a service: last, so that a program that looks meanwhile finds the
    // device whole or not at all.
    writer.text (key, L"Service", device.service);
}

/** Deletes the key and all below it, then its parent when that is left empty ("USB\VID_...&PID_..."). */
void removeKey (const std::wstring& key, bool andEmptyParent)
{
    ::RegDeleteTreeW (HKEY_LOCAL_MACHINE, key.c_str());
    ::RegDeleteKeyW (HKEY_LOCAL_MACHINE, key.c_str());

    if (! andEmptyParent)
        return;

    // Cutting at the last backslash takes USB\VID_303A&PID_1001\F4:12:FA:00:00:01 to
    // USB\VID_303A&PID_1001, a key that other instances of the same identity may share.
    const auto parent = key.substr (0, key.rfind (L'\\'));
    HKEY handle = nullptr;

    if (::RegOpenKeyExW (HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;

    DWORD subkeys = 0, values = 0;
    const auto status = ::RegQueryInfoKeyW (handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                            &values, nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey (handle);

    // A subkey or value that is left means something else still uses the parent, so it stays.
    if (status == ERROR_SUCCESS && subkeys == 0 && values == 0)
        ::RegDeleteKeyW (HKEY_LOCAL_MACHINE, parent.c_str());
}

void remove (const Device& device)
{
    // The device leaves SetupAPI's list at once, before its keys go one by one.
    ::RegDeleteKeyValueW (HKEY_LOCAL_MACHINE, (enumRoot + wide (device.instance)).c_str(), L"Service");

    // The interface keys lie outside the Enum tree and have to be deleted on their own. Their
    // parent is the interface class, which is kept even when it is empty.
    for (const auto& iface : device.interfaces)
        removeKey (interfaceKeyOf (device, iface), false);

    removeKey (enumRoot + wide (device.instance), true);
}
} // namespace

std::optional<Board> boardNamed (std::string_view slug)
{
    for (const auto& board : boards)
        if (board.slug == slug)
            return board;

    return std::nullopt;
}

// Builds each board's boot loader node and compares the whole instance identifier, case included.
bool isDfuDevice (const std::string& instance)
{
    return std::any_of (std::begin (boards), std::end (boards),
                        [&] (const Board& board)
                        { return boardDevices (State::dfuMode, board).front().instance == instance; });
}

std::optional<State> stateNamed (std::string_view name)
{
    if (name == "running")
        return State::running;
    if (name == "dfu-mode")
        return State::dfuMode;
    if (name == "gone")
        return State::gone;
    return std::nullopt;
}

std::vector<Device> devicesIn (State state, const Board& board)
{
    // These two are in every state, gone included, so apply never finds them unwanted and only
    // writes them again.
    std::vector<Device> devices {
        { .instance = hostControllerInstance,
          .classGuid = usbClass,
          .service = "USBXHCI",
          .deviceDesc = "USB xHCI Compliant Host Controller",
          .hardwareIds = { "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10", "PCI\\VEN_8086&DEV_A36D" },
          .interfaces = { hostControllerInterface } },
        { .instance = rootHubInstance,
          .classGuid = usbClass,
          .service = "USBHUB3",
          .deviceDesc = "USB Root Hub (USB 3.0)",
          .parent = hostControllerInstance,
          .hardwareIds = { "USB\\ROOT_HUB30&VID8086&PID0A36D&REV0010", "USB\\ROOT_HUB30" } },
    };

    for (auto& device : boardDevices (state, board))
        devices.push_back (std::move (device));

    return devices;
}

std::string apply (State state, const Board& board)
{
    const auto wanted = devicesIn (state, board);
    const auto isWanted = [&] (const Device& device)
    {
        // Compares instances only: a wanted node that is in the registry already is not deleted
        // first but has its values written over.
        return std::any_of (wanted.begin(), wanted.end(),
                            [&] (const Device& w) { return w.instance == device.instance; });
    };

    // Any board's, in any state; children before their parents, so that no key is ever left below a device
    // that is gone.
    for (const auto& any : boards)
    {
        // gone is not in this list because its nodes, the host controller and root hub, are in the
        // other two states as well.
        for (const auto other : { State::running, State::dfuMode })
        {
            auto devices = devicesIn (other, any);

            for (auto device = devices.rbegin(); device != devices.rend(); ++device)
                if (! isWanted (*device))
                    remove (*device);
        }
    }

    Writer writer;

    // Writing starts after the removal, so the nodes of two states are not listed side by side.
    // Parents come first here, and a failed value does not stop the rest.
    for (const auto& device : wanted)
        write (writer, device);

    return writer.error;
}
} // namespace wineworld
