/*
 * Carries out single request-and-answer exchanges with the device's control port. Each call opens
 * the port through connect(), logs and sends one fixed-size packet and waits for an answer of the
 * same size. The open port lives in a local variable, so calls share no connection. The two kinds
 * of request part at the answer: a version query needs a complete, valid packet, while the DFU
 * command accepts whatever came back.
 */
#include "wrapper/CdcWrapper.h"
#include "wrapper/CdcPacket.h"
#include "wrapper/PortDiscovery.h"

#include "vl/log/Logger.h"
#include "vl/serial/Port.h"

#include <algorithm>

namespace cdc
{
namespace
{
constexpr vl::serial::Config exchangeConfig { .baudRate = 115200,
                                              .writeTimeoutMs = 1000,
                                              .readTimeoutMs = 2000 };

/** The control port, opened for one exchange; nothing when there is none or it does not open. */
vl::Result<vl::serial::Port, Error> connect()
{
    auto port = findDevicePort();

    if (! port)
        return Error::deviceNotFound;

    if (const auto opened = port->open (exchangeConfig); ! opened.hasValue())
    {
        vl::log::logger().error ("failed to connect to CDC device at {}: {}", port->name(),
                                 vl::serial::toString (opened.error()));
        return Error::connectFailed;
    }

    // Moves the opened port out, so the connection passes to the caller and ends with the caller's
    // variable.
    return std::move (*port);
}

Packet toPacket (const vl::serial::Bytes& bytes)
{
    // Starts from zeros, so a 10-byte answer keeps 14 zero bytes at its end. The last one is then
    // not packetEnd, and isValidResponse refuses the packet. Bytes beyond the 24th are dropped.
    Packet packet {};
    std::copy_n (bytes.begin(), std::min (bytes.size(), packetSize), packet.begin());
    return packet;
}
} // namespace

vl::Result<std::string, Error> getVersion (std::uint8_t component)
{
    auto connected = connect();

    if (! connected.hasValue())
        return connected.error();

    auto port = std::move (connected).value();
    const auto request = versionRequest (component);
    logPacket ("TX", request);

    const auto answer = port.transact (request, packetSize);

    if (! answer.hasValue())
    {
        vl::log::logger().error ("CDC transact failed for version query (component 0x{:02X}): {}", component,
                                 vl::serial::toString (answer.error()));
        return Error::transactFailed;
    }

    // Has to come before toPacket, whose padding would hide how many bytes really arrived.
    if (answer.value().size() < packetSize)
    {
        vl::log::logger().error ("CDC response size mismatch: expected {}, got {}", packetSize,
                                 answer.value().size());
        return Error::transactFailed;
    }

    const auto response = toPacket (answer.value());
    logPacket ("RX", response);

    auto version = parseVersionResponse (response);

    if (! version)
    {
        vl::log::logger().error ("failed to parse firmware version response (component 0x{:02X})", component);
        return Error::transactFailed;
    }

    return std::move (*version);
}

vl::Result<std::string, Error> getMcuVersion()
{
    return getVersion (mcuComponent);
}

vl::Result<std::string, Error> getEspVersion()
{
    return getVersion (espComponent);
}

// Success means that the exchange completed, not that the device has reached its boot loader; a
// caller who depends on that has to look for the DFU device afterwards.
vl::Result<void, Error> enterDfuMode()
{
    auto connected = connect();

    if (! connected.hasValue())
        return connected.error();

    auto port = std::move (connected).value();
    const auto request = dfuRequest();
    logPacket ("TX (DFU)", request);

    const auto answer = port.transact (request, packetSize);

    if (! answer.hasValue())
    {
        vl::log::logger().error ("CDC transact failed for DFU command: {}",
                                 vl::serial::toString (answer.error()));
        return Error::transactFailed;
    }

    const auto ack = toPacket (answer.value());

    // The length is taken from the raw answer because ack always has 24 bytes. Both branches go on
    // to success; they differ only in what is logged.
    if (answer.value().size() >= packetSize && isValidResponse (ack, dfuCommand))
        logPacket ("RX (DFU ack)", ack);
    else
        vl::log::logger().warn ("DFU command sent but no valid ack received");

    return {};
}
} // namespace cdc
