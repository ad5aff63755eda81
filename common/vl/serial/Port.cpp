#include "vl/serial/Port.h"

#include <libserialport.h>

#include <cassert>
#include <chrono>

#if defined(__unix__)
#include <poll.h>
#endif

namespace vl::serial
{
namespace
{
/** On Linux a serial device that goes away leaves a hung-up line, which reads as end of file: the library
    takes that for no data and waits out its time-out. The hang-up is the failure, as a failed read is
    elsewhere. */
bool lineHungUp (sp_port* handle)
{
#if defined(__unix__)
    int fd = -1;

    if (sp_get_port_handle (handle, &fd) != SP_OK || fd < 0)
        return false;

    pollfd line { .fd = fd, .events = 0, .revents = 0 };
    return ::poll (&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    (void) handle;
    return false;
#endif
}
} // namespace

struct Port::Record
{
    sp_port* handle = nullptr; // the port's own copy; may be absent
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
    sp_port** all = nullptr;

    if (sp_list_ports (&all) != SP_OK)
        return ports;

    for (auto** entry = all; *entry != nullptr; ++entry)
    {
        sp_port* listed = *entry;
        int vid = 0;
        int pid = 0;

        if (sp_get_port_transport (listed) != SP_TRANSPORT_USB ||
            sp_get_port_usb_vid_pid (listed, &vid, &pid) != SP_OK)
            continue;

        const auto vendorId = static_cast<std::uint32_t> (vid);
        const auto productId = static_cast<std::uint32_t> (pid);

        if ((filter.vendorId && *filter.vendorId != vendorId) ||
            (filter.productId && *filter.productId != productId))
            continue;

        auto record = std::make_unique<Record>();

        if (sp_copy_port (listed, &record->handle) != SP_OK)
            continue;

        record->name = sp_get_port_name (listed);
        record->vendorId = vendorId;
        record->productId = productId;

        if (const char* description = sp_get_port_description (listed))
            record->description = description;

        ports.push_back (Port (std::move (record)));
    }

    sp_free_port_list (all);
    return ports;
}

Port::Port (std::unique_ptr<Record> r) noexcept : record (std::move (r)) {}

Port::Port (Port&&) noexcept = default;

Port& Port::operator= (Port&& other) noexcept
{
    if (this != &other)
    {
        const Port gone (std::move (*this)); // closes and frees what this port held
        record = std::move (other.record);
    }

    return *this;
}

Port::~Port()
{
    if (record == nullptr)
        return;

    close();
    sp_free_port (record->handle);
}

void Port::close() noexcept
{
    if (record->open)
        sp_close (record->handle);

    record->open = false;
}

Result<void, Error> Port::open (const Config& config)
{
    assert (record != nullptr);

    if (record->handle == nullptr)
        return Error::portOpenFailed;

    close();
    record->config = config;

    if (sp_open (record->handle, SP_MODE_READ_WRITE) != SP_OK)
        return Error::portOpenFailed;

    // Settings that do not take are not worth failing over: the exchange shows whether the line works.
    sp_set_baudrate (record->handle, config.baudRate);
    sp_set_bits (record->handle, 8);
    sp_set_parity (record->handle, SP_PARITY_NONE);
    sp_set_stopbits (record->handle, 1);
    sp_set_flowcontrol (record->handle, SP_FLOWCONTROL_NONE);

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

    const auto written =
        sp_blocking_write (record->handle, request.data(), request.size(), record->config.writeTimeoutMs);

    if (written < 0)
    {
        close();
        return Error::deviceDisconnected;
    }

    if (static_cast<std::size_t> (written) != request.size())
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
    std::size_t got = 0;
    bool failed = false;
    const auto limit = record->config.readTimeoutMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limit);

    // Piece by piece: the library's whole read forgets what it has read when the line then fails.
    while (got < length)
    {
        unsigned wait = 0; // the library's "no limit"

        if (limit > 0)
        {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

            if (left.count() <= 0)
                break;

            wait = static_cast<unsigned> (left.count());
        }

        const auto piece = sp_blocking_read_next (record->handle, buffer.data() + got, length - got, wait);

        if (piece < 0)
            failed = true;

        if (piece <= 0)
            break;

        got += static_cast<std::size_t> (piece);
    }

    // A short read stays a short read when the line fails or hangs up after it: a board that restarts on a
    // command cuts its ack short, and what came is still its answer. The port is of no further use.
    if (failed || (got < length && lineHungUp (record->handle)))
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
