/*
 * Builds the device nodes of a simulated USB tree for one board and state, then makes the registry
 * below HKEY_LOCAL_MACHINE match them. apply takes the wanted list from devicesIn, which puts the
 * host controller and root hub ahead of what boardDevices returns; it removes the other devices
 * children first, then writes the wanted ones parents first. A Writer is shared by all the writes
 * and carries the first error text out as apply's result. The state dfuModeAsStored also reads the
 * INF folder and the catalog database through driverStoreBinds, so its outcome depends on the
 * packages installed.
 */
#include "WineWorld.h"
#include "WideText.h"

#include "support/Models.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <wincrypt.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace wineworld
{
namespace
{
// Both roots are relative to HKEY_LOCAL_MACHINE and end in a backslash, so an instance or a class
// GUID is appended directly.
const std::wstring enumRoot = L"System\\CurrentControlSet\\Enum\\";
const std::wstring interfaceRoot = L"System\\CurrentControlSet\\Control\\DeviceClasses\\";
// The registry type of a device property: the property's own type in the low word.
constexpr DWORD propertyType = 0xFFFF0000;
// ORed with propertyType in Writer::property: a string is stored as type 0xFFFF0012, a 32-bit
// number as 0xFFFF0007.
constexpr DWORD uint32Type = 0x07;
constexpr DWORD stringType = 0x12;

// The Bluetooth audio functions' identities are the simulator's (its UsbWorld); the others the model table's.
constexpr Board boards[] = {
    { testsupport::sentrox30.slug, 0x0503, testsupport::sentrox30.cdcPids[0], testsupport::sentrox30.dfuPid },
    { testsupport::sentrox60.slug, 0x0501, testsupport::sentrox60.cdcPids[0], testsupport::sentrox60.dfuPid },
};

std::string lower (std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F become where char is signed.
    std::transform (text.begin(), text.end(), text.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return text;
}

std::string trimmed (const std::string& text)
{
    const auto begin = text.find_first_not_of (" \t\r\n");
    const auto end = text.find_last_not_of (" \t\r\n");
    // Blank text has no first character to keep, and substr would throw for a start of npos, hence
    // the test. For "\tab \r" begin is 1 and end is 2, so two characters are taken.
    return begin == std::string::npos ? std::string() : text.substr (begin, end - begin + 1);
}

// None when the file cannot be opened; an empty file gives an empty string, so callers can tell
// the two apart.
std::optional<std::string> fileBytes (const std::filesystem::path& path)
{
    // Binary, because the bytes get hashed and searched: text mode on Windows would turn CRLF into
    // LF and change the digest.
    std::ifstream in (path, std::ios::binary);

    if (! in)
        return std::nullopt;

    return std::string { std::istreambuf_iterator<char> (in), {} };
}

/** The SHA-1 of the bytes, as Windows tags a catalog's member that is a flat file. */
std::string sha1 (const std::string& bytes)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string digest (20, '\0');
    // In: the room in digest. Out: the bytes written, checked against 20 at the end.
    DWORD size = 20;

    // CRYPT_VERIFYCONTEXT asks for no stored key container, which hashing does not need. On
    // failure there is nothing to release yet.
    if (! ::CryptAcquireContextW (&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return {};

    // The chain stops at the first failing call. If creating the hash fails, hash stays 0, and the
    // clean-up below tests for that.
    const bool hashed =
        ::CryptCreateHash (provider, CALG_SHA1, 0, 0, &hash) &&
        ::CryptHashData (hash, reinterpret_cast<const BYTE*> (bytes.data()),
                         static_cast<DWORD> (bytes.size()), 0) &&
        ::CryptGetHashParam (hash, HP_HASHVAL, reinterpret_cast<BYTE*> (digest.data()), &size, 0);

    if (hash != 0)
        ::CryptDestroyHash (hash);

    ::CryptReleaseContext (provider, 0);
    return hashed && size == 20 ? digest : std::string();
}

/** Whether the catalog that SetupCopyOEMInfW stored for the INF (in the system's catalog database, under the
    INF's published name or the catalog's own) holds the INF's hash. */
bool storedCatalogVouchesFor (const std::filesystem::path& inf, const std::string& catalogName)
{
    wchar_t system[MAX_PATH] {};
    const auto length = ::GetSystemDirectoryW (system, MAX_PATH);
    const auto text = fileBytes (inf);

    // GetSystemDirectoryW returns 0 on failure and the size it needs when the buffer is too small;
    // in both cases the buffer holds no usable path.
    if (length == 0 || length >= MAX_PATH || ! text)
        return false;

    const auto digest = sha1 (*text);
    const auto database =
        std::filesystem::path (system) / L"catroot" / L"{F750E6C3-38EE-11D1-85E5-00C04FC295EE}";

    // For oem3.inf with the catalog name board.cat, oem3.cat is tried first, then board.cat. The
    // catalog is not parsed: the 20 raw digest bytes are searched for anywhere in it. An empty
    // digest, sha1's sign of failure, must be ruled out first, since find would match it in any
    // file.
    for (const auto& name : { inf.stem().string() + ".cat", catalogName })
        if (const auto catalog = fileBytes (database / name);
            ! digest.empty() && catalog && catalog->find (digest) != std::string::npos)
            return true;

    return false;
}

// Upper-case hex padded to four digits: 0x05E3 and 0x0608 give USB\VID_05E3&PID_0608. Code that
// compares without regard to case has to lower it first.
std::string usbId (std::uint16_t vid, std::uint16_t pid)
{
    return fmt::format ("USB\\VID_{:04X}&PID_{:04X}", vid, pid);
}

// The nodes below the root hub, parents before children. Both DFU states return exactly one
// device, which isDfuDevice relies on when it takes the front.
std::vector<Device> boardDevices (State state, const Board& board)
{
    using testsupport::espressifVid;
    using testsupport::makerVid;
    constexpr std::uint16_t hubVid = 0x05E3, hubPid = 0x0608, modulePid = 0x1001;

    if (state == State::dfuMode || state == State::dfuModeAsStored)
    {
        const auto id = usbId (makerVid, board.dfuPid);
        // The driver store is consulted for dfuModeAsStored alone; for dfuMode the left side
        // already decides.
        const bool bound = state == State::dfuMode || driverStoreBinds (makerVid, board.dfuPid);
        // Without a driver the node's service is empty: listed, but driven by nothing.
        return { { .instance = id + "\\205E37A84B31",
                   .classGuid = usbDeviceClass,
                   .service = bound ? "WinUSB" : "",
                   .deviceDesc = "DFU Boot Loader",
                   .address = 1,
                   .parent = rootHubInstance,
                   .hardwareIds = { id } } };
    }

    if (state == State::gone)
        return {};

    // Hub and module instances are kept in variables because their children must name exactly the
    // same string as parent.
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
    auto mangled = device.instance;
    // A backslash separates registry keys, so the instance has to lose its own to fit in one key
    // name: PCI\VEN_8086...\3&11583659&0&A0 becomes PCI#VEN_8086...#3&11583659&0&A0.
    std::replace (mangled.begin(), mangled.end(), '\\', '#');
    return interfaceRoot + wide (iface) + L"\\##?#" + wide (mangled) + L"#" + wide (iface);
}

std::wstring symbolicLinkOf (const Device& device, const std::string& iface)
{
    auto mangled = device.instance;
    std::replace (mangled.begin(), mangled.end(), '\\', '#');
    return L"\\\\?\\" + wide (mangled) + L"#" + wide (iface);
}

// Creates keys as needed and sets values in them. A failure does not stop later writes, so callers
// check error once, at the end.
class Writer
{
public:
    // Empty as long as every write has succeeded.
    std::string error;

    void text (const std::wstring& key, const wchar_t* name, const std::string& value)
    {
        const auto data = wide (value);
        // The size is in bytes and includes the terminating null: "COM5" takes (4 + 1) * 2 = 10.
        set (key, name, REG_SZ, data.c_str(), (data.size() + 1) * sizeof (wchar_t));
    }

    void texts (const std::wstring& key, const wchar_t* name, const std::vector<std::string>& values)
    {
        std::wstring data;

        for (const auto& value : values)
            data += wide (value) + L'\0';

        // A REG_MULTI_SZ ends with an extra null after the last string's own: "A" and "BC" become
        // A\0BC\0\0, six characters. size() already counts these nulls, so nothing is added below.
        data += L'\0';
        set (key, name, REG_MULTI_SZ, data.data(), data.size() * sizeof (wchar_t));
    }

    void number (const std::wstring& key, const wchar_t* name, DWORD value)
    {
        set (key, name, REG_DWORD, &value, sizeof (value));
    }

    void property (const std::wstring& key, const char* fmtid, std::uint32_t pid, DWORD type,
                   const void* data, std::size_t size)
    {
        // Each property is a key of its own with the data in its unnamed value. The pid is four
        // lower-case hex digits, so addressPid 30 ends the path in \001e and parentPid 8 in \0008.
        set (key + L"\\Properties\\" + wide (fmtid) + L"\\" + wide (fmt::format ("{:04x}", pid)), nullptr,
             propertyType | type, data, size);
    }

private:
    void set (const std::wstring& key, const wchar_t* name, DWORD type, const void* data, std::size_t size)
    {
        HKEY handle = nullptr;

        // Opens the key if it exists, else creates it along with any missing keys above it. On
        // failure there is no handle to close.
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
        // The first failure is kept, as later ones often follow from it.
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

    // Empty optional texts are skipped, not written as empty values; Service below is written even
    // when empty.
    if (! device.friendlyName.empty())
        writer.text (key, L"FriendlyName", device.friendlyName);

    if (! device.portName.empty())
        writer.text (key + L"\\Device Parameters", L"PortName", device.portName);

    // Tests whether there is an address, not its value, so address 0 would be written too.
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

    // Three levels per interface: the device's key names the instance, its "#" subkey holds the
    // symbolic link, and Control below that marks the interface as linked.
    for (const auto& iface : device.interfaces)
    {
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

    // Interface keys stop here: their parent is the interface class, which other devices share.
    if (! andEmptyParent)
        return;

    const auto parent = key.substr (0, key.rfind (L'\\'));
    HKEY handle = nullptr;

    if (::RegOpenKeyExW (HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;

    DWORD subkeys = 0, values = 0;
    const auto status = ::RegQueryInfoKeyW (handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                            &values, nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey (handle);

    // Values are counted too, because RegDeleteKeyW refuses a key with subkeys but would delete
    // one that still has values.
    if (status == ERROR_SUCCESS && subkeys == 0 && values == 0)
        ::RegDeleteKeyW (HKEY_LOCAL_MACHINE, parent.c_str());
}

void remove (const Device& device)
{
    // The device leaves SetupAPI's list at once, before its keys go one by one.
    ::RegDeleteKeyValueW (HKEY_LOCAL_MACHINE, (enumRoot + wide (device.instance)).c_str(), L"Service");

    // The key names are rebuilt from the same interfaces list that write used, so the two must
    // stay in step.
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

bool isDfuDevice (const std::string& instance)
{
    // Asks for dfuMode rather than dfuModeAsStored: the instance is the same, but the driver store
    // need not be read.
    return std::any_of (std::begin (boards), std::end (boards),
                        [&] (const Board& board)
                        { return boardDevices (State::dfuMode, board).front().instance == instance; });
}

bool driverStoreBinds (std::uint16_t vid, std::uint16_t pid)
{
    wchar_t windows[MAX_PATH] {};
    const auto length = ::GetWindowsDirectoryW (windows, MAX_PATH);

    if (length == 0 || length >= MAX_PATH)
        return false;

    const auto folder = std::filesystem::path (windows) / L"INF";
    // Lower-cased like each line read below, so the comparison ignores case.
    const auto hardwareId = lower (usbId (vid, pid));
    std::error_code error;

    // With the error code, a folder that cannot be opened gives an empty range, and the result is
    // false instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
    {
        // Windows publishes a package as oemN.inf, Wine under the name it was given: any INF may be one.
        if (lower (entry.path().extension().string()) != ".inf")
            continue;

        std::ifstream in (entry.path(), std::ios::binary);
        // Gathered over the whole file, whatever section a line stands in, so the order of the
        // sections does not matter.
        bool names = false, includes = false, needs = false;
        std::string catalog;

        for (std::string line; std::getline (in, line);)
        {
            line = lower (trimmed (line));

            if (line.starts_with (";"))
                continue;

            // Without an equals sign, npos makes the whole line the key and leaves the value
            // empty, so section headers match none of the tests.
            const auto equals = line.find ('=');
            const auto key = trimmed (line.substr (0, equals));
            const auto value =
                equals == std::string::npos ? std::string() : trimmed (line.substr (equals + 1));

            // A models line such as %Name%=Install,USB\VID_1234&PID_5678 has the value
            // install,usb\vid_1234&pid_5678 after lowering. The ID must end it, so one that
            // continues with &MI_00 does not match, and the comma rules out a plain assignment.
            names = names || (value.ends_with (hardwareId) && value.find (',') != std::string::npos);
            includes = includes || (key == "include" && value == "winusb.inf");
            needs = needs || (key == "needs" && value == "winusb.nt");

            if (key == "catalogfile")
                catalog = value;
        }

        // The text tests come first, so that only an INF that passes them is hashed and its
        // catalog read.
        if (names && includes && needs && ! catalog.empty() &&
            storedCatalogVouchesFor (entry.path(), catalog))
            return true;
    }

    return false;
}

std::optional<State> stateNamed (std::string_view name)
{
    if (name == "running")
        return State::running;
    if (name == "dfu-mode")
        return State::dfuMode;
    if (name == "dfu-mode-as-stored")
        return State::dfuModeAsStored;
    if (name == "gone")
        return State::gone;
    return std::nullopt;
}

std::vector<Device> devicesIn (State state, const Board& board)
{
    // These two are present in every state, gone included, so apply never removes them.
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

    // Appended after the root hub, which keeps parents ahead of children; apply's reverse walk
    // depends on that order.
    for (auto& device : boardDevices (state, board))
        devices.push_back (std::move (device));

    return devices;
}

std::string apply (State state, const Board& board)
{
    const auto wanted = devicesIn (state, board);
    // Compares instances only. The external hub and the module have the same instance for each
    // board, so they stay in place when one running board replaces another.
    const auto isWanted = [&] (const Device& device)
    {
        return std::any_of (wanted.begin(), wanted.end(),
                            [&] (const Device& w) { return w.instance == device.instance; });
    };

    // Any board's, in any state; children before their parents, so that no key is ever left below a device
    // that is gone.
    for (const auto& any : boards)
    {
        // These two states cover every instance the world writes: dfuModeAsStored shares its
        // device with dfuMode, and gone adds none.
        for (const auto other : { State::running, State::dfuMode })
        {
            auto devices = devicesIn (other, any);

            // Going from running to dfuMode removes the COM6 function, the module, COM5, the audio
            // device and then the hub.
            for (auto device = devices.rbegin(); device != devices.rend(); ++device)
                if (! isWanted (*device))
                    remove (*device);
        }
    }

    Writer writer;

    for (const auto& device : wanted)
        write (writer, device);

    return writer.error;
}
} // namespace wineworld
