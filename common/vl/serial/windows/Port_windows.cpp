#include "vl/serial/Port.h"
#include "vl/windows/DeviceTree.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <initguid.h>
#include <setupapi.h>

#include <cassert>

// The serial ports on Win32 and SetupAPI, with what the libserialport form gives elsewhere: USB ports only,
// with the USB identity of the device above the port; synchronous reads and writes bounded by the port's
// own time-outs. A failed call on an open port is taken for the device gone.

namespace vl::serial
{
namespace
{
// The interface class of serial ports (GUID_DEVINTERFACE_COMPORT), defined here so that no import
// library has to carry it.
DEFINE_GUID (comPortInterface, 0x86E0D1E0L, 0x8089, 0x11D0, 0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73);

/** The identity of the first USB device at or above the port's node: a function of a composite device
    carries its device's identity; an adapter's own bus (FTDI's, say) sits below a USB device. A port with
    none is not a USB port. */
std::optional<vl::windows::UsbIdentity> usbIdentityOf (vl::windows::DeviceNode node)
{
    for (int depth = 0; depth < 8; ++depth)
    {
        const auto id = vl::windows::instanceIdOf (node);

        if (! id)
            return std::nullopt;

        if (const auto identity = vl::windows::usbIdentityIn (*id))
            return identity;

        const auto parent = vl::windows::parentOf (node);

        if (! parent)
            return std::nullopt;

        node = *parent;
    }

    return std::nullopt;
}

std::optional<std::wstring> portNameOf (HDEVINFO set, SP_DEVINFO_DATA& device)
{
    const auto key = ::SetupDiOpenDevRegKey (set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);

    if (key == INVALID_HANDLE_VALUE)
        return std::nullopt;

    wchar_t name[256] {};
    DWORD size = sizeof (name) - sizeof (wchar_t);
    DWORD type = 0;
    const auto status =
        ::RegQueryValueExW (key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*> (name), &size);
    ::RegCloseKey (key);

    if (status != ERROR_SUCCESS || type != REG_SZ || name[0] == L'\0')
        return std::nullopt;

    return std::wstring (name);
}

/** The device's own text, without the " (COM5)" that Windows adds to a port's friendly name. */
std::string descriptionOf (HDEVINFO set, SP_DEVINFO_DATA& device, const std::wstring& portName)
{
    wchar_t text[512] {};

    if (! ::SetupDiGetDeviceRegistryPropertyW (set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE*> (text),
                                               sizeof (text) - sizeof (wchar_t), nullptr) &&
        ! ::SetupDiGetDeviceRegistryPropertyW (set, &device, SPDRP_DEVICEDESC, nullptr,
                                               reinterpret_cast<BYTE*> (text),
                                               sizeof (text) - sizeof (wchar_t), nullptr))
        return {};

    std::wstring description (text);
    const auto suffix = L" (" + portName + L")";

    if (description.size() > suffix.size() && description.ends_with (suffix))
        description.resize (description.size() - suffix.size());

    return vl::windows::narrow (description);
}

/** Each read and write waits for its whole length at most this long; zero waits without end. */
bool setTimeouts (HANDLE handle, unsigned readTimeoutMs, unsigned writeTimeoutMs)
{
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = readTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
    return ::SetCommTimeouts (handle, &timeouts) != 0;
}
} // namespace

struct Port::Record
{
    std::wstring device; // what CreateFile opens, \\.\COM5; empty when the port has none
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool open = false;
    std::string name;
    std::string description;
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;
    Config config;
};

std::vector<Port> Port::list (const PortFilter& filter)
{
    std::vector<Port> ports;
    const auto set =
        ::SetupDiGetClassDevsW (&comPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);

    if (set == INVALID_HANDLE_VALUE)
        return ports;

    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof (device);

    for (DWORD index = 0; ::SetupDiEnumDeviceInfo (set, index, &device); ++index)
    {
        const auto identity = usbIdentityOf (device.DevInst);

        if (! identity)
            continue;

        if ((filter.vendorId && *filter.vendorId != identity->vendorId) ||
            (filter.productId && *filter.productId != identity->productId))
            continue;

        const auto portName = portNameOf (set, device);

        if (! portName)
            continue;

        auto record = std::make_unique<Record>();
        record->device = L"\\\\.\\" + *portName;
        record->name = vl::windows::narrow (*portName);
        record->description = descriptionOf (set, device, *portName);
        record->vendorId = identity->vendorId;
        record->productId = identity->productId;
        ports.push_back (Port (std::move (record)));
    }

    ::SetupDiDestroyDeviceInfoList (set);
    return ports;
}

Port Port::named (const std::string& name)
{
    auto record = std::make_unique<Record>();
    record->device = L"\\\\.\\" + std::wstring (name.begin(), name.end());
    record->name = name;
    return Port (std::move (record));
}

Port::Port (std::unique_ptr<Record> r) noexcept : record (std::move (r)) {}

Port::Port (Port&&) noexcept = default;

Port& Port::operator= (Port&& other) noexcept
{
    if (this != &other)
    {
        const Port gone (std::move (*this)); // closes what this port held
        record = std::move (other.record);
    }

    return *this;
}

Port::~Port()
{
    if (record != nullptr)
        close();
}

void Port::close() noexcept
{
    if (record->handle != INVALID_HANDLE_VALUE)
        ::CloseHandle (record->handle);

    record->handle = INVALID_HANDLE_VALUE;
    record->open = false;
}

Result<void, Error> Port::open (const Config& config)
{
    assert (record != nullptr);

    if (record->device.empty())
        return Error::portOpenFailed;

    close();
    record->config = config;

    // Not shared: a second program writing to the board's port would garble both exchanges.
    const auto handle = ::CreateFileW (record->device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return Error::portOpenFailed;

    record->handle = handle;

    // Settings that do not take are not worth failing over: the exchange shows whether the line works. DTR
    // and RTS stay as the driver has them; only their handshake uses go.
    DCB line {};
    line.DCBlength = sizeof (line);

    if (::GetCommState (handle, &line))
    {
        line.BaudRate = static_cast<DWORD> (config.baudRate);
        line.fBinary = TRUE;
        line.ByteSize = 8;
        line.fParity = FALSE;
        line.Parity = NOPARITY;
        line.StopBits = ONESTOPBIT;
        line.fOutxCtsFlow = FALSE;
        line.fOutxDsrFlow = FALSE;
        line.fDsrSensitivity = FALSE;
        line.fOutX = FALSE;
        line.fInX = FALSE;

        if (line.fRtsControl == RTS_CONTROL_HANDSHAKE || line.fRtsControl == RTS_CONTROL_TOGGLE)
            line.fRtsControl = RTS_CONTROL_ENABLE;

        if (line.fDtrControl == DTR_CONTROL_HANDSHAKE)
            line.fDtrControl = DTR_CONTROL_ENABLE;

        ::SetCommState (handle, &line);
    }

    record->open = true;
    return {};
}

Result<Bytes, Error> Port::transact (std::span<const std::uint8_t> request, std::size_t responseLength)
{
    assert (record != nullptr);

    if (request.empty())
        return Error::invalidArgument;

    if (! record->open)
        return Error::notConnected;

    DWORD written = 0;

    if (! setTimeouts (record->handle, record->config.readTimeoutMs, record->config.writeTimeoutMs) ||
        ! ::WriteFile (record->handle, request.data(), static_cast<DWORD> (request.size()), &written,
                       nullptr))
    {
        close();
        return Error::deviceDisconnected;
    }

    if (written != request.size())
        return Error::writeTimeout;

    return read (responseLength);
}

Result<Bytes, Error> Port::read (std::size_t length)
{
    assert (record != nullptr);

    if (length == 0)
        return Error::invalidArgument;

    if (! record->open)
        return Error::notConnected;

    Bytes buffer (length, 0);
    DWORD got = 0;

    if (! setTimeouts (record->handle, record->config.readTimeoutMs, record->config.writeTimeoutMs))
    {
        close();
        return Error::deviceDisconnected;
    }

    // A read that fails after some bytes came keeps them: a board that restarts on a command cuts its ack
    // short, and what came is still its answer. The port is of no further use either way.
    if (! ::ReadFile (record->handle, buffer.data(), static_cast<DWORD> (buffer.size()), &got, nullptr))
    {
        close();

        if (got == 0)
            return Error::deviceDisconnected;
    }
    else if (got == 0)
        return Error::readTimeout;

    buffer.resize (got);
    return buffer;
}

bool Port::isOpen() const noexcept
{
    return record != nullptr && record->open;
}

std::string_view Port::name() const noexcept
{
    assert (record != nullptr);
    return record->name;
}

std::string_view Port::description() const noexcept
{
    assert (record != nullptr);
    return record->description;
}

std::uint32_t Port::vendorId() const noexcept
{
    assert (record != nullptr);
    return record->vendorId;
}

std::uint32_t Port::productId() const noexcept
{
    assert (record != nullptr);
    return record->productId;
}

const Config& Port::config() const noexcept
{
    assert (record != nullptr);
    return record->config;
}
} // namespace vl::serial
