#pragma once

#include "vl/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl::serial
{
/** Why a serial operation failed. The numbers are part of the log's vocabulary; keep them. */
enum class Error
{
    portOpenFailed = 0,
    notConnected = 1,
    writeFailed = 2, // named only; no operation reports it
    writeTimeout = 3,
    readTimeout = 4,
    deviceDisconnected = 5,
    invalidArgument = 6,
};

/** The error's name as the log writes it; "unknown" for a value outside the enumeration. */
std::string_view toString (Error error) noexcept;

/** Which ports a listing takes; an absent field matches any port. */
struct PortFilter
{
    std::optional<std::uint32_t> vendorId;
    std::optional<std::uint32_t> productId;
};

/** Settings of an opened port; always 8 data bits, no parity, 1 stop bit, no flow control. */
struct Config
{
    int baudRate = 115200;
    unsigned writeTimeoutMs = 1000;
    unsigned readTimeoutMs = 2000;
};

using Bytes = std::vector<std::uint8_t>;

/** One USB serial port: listed, then opened for a fixed-size exchange. Move-only; closes and releases
    the port when it goes. Used by one thread at a time. Nothing here logs. */
class Port
{
public:
    /** The USB serial ports whose vendor and product ID can be read and pass the filter, in the order the
        system gives them. None is open. */
    static std::vector<Port> list (const PortFilter& filter = {});

#if defined(_WIN32)
    /** Tests only: the port of this system name (COM5), unlisted and without USB identities, as Wine's
        ports are. The product never calls this. */
    static Port named (const std::string& name);
#endif

    Port (Port&&) noexcept;
    Port& operator= (Port&&) noexcept;
    ~Port();

    /** Opens the port, closing it first when it is already open; the config replaces the one in force. */
    Result<void, Error> open (const Config& config = {});

    /** Writes the whole request, then reads up to responseLength bytes. */
    Result<Bytes, Error> transact (std::span<const std::uint8_t> request, std::size_t responseLength);

    /** Up to length bytes, as many as came within the read time-out; at least one on success. A library
        error, or a line hung up before any byte came, is taken for the device gone; a line hung up after
        some bytes gives those bytes. Either way the port closes. */
    Result<Bytes, Error> read (std::size_t length);

    bool isOpen() const noexcept;
    std::string_view name() const noexcept;
    std::string_view description() const noexcept;
    std::uint32_t vendorId() const noexcept;
    std::uint32_t productId() const noexcept;
    const Config& config() const noexcept;

private:
    struct Record;
    explicit Port (std::unique_ptr<Record> record) noexcept;

    void close() noexcept;

    std::unique_ptr<Record> record;
};
} // namespace vl::serial
