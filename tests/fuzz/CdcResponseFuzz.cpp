// Answers on the control port, made into a packet as the serial layer makes one from what it read.

#include "FuzzSupport.h"

#include "wrapper/CdcPacket.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using fuzzsupport::require;

namespace
{
/** The first 24 bytes, zeros after a short read. */
cdc::Packet toPacket (const std::uint8_t* data, std::size_t size)
{
    cdc::Packet packet {};
    std::copy_n (data, std::min (size, cdc::packetSize), packet.begin());
    return packet;
}

bool expectedValid (const cdc::Packet& packet, std::uint8_t command)
{
    unsigned sum = packet[2] + packet[3] + packet[4] + packet[5];

    for (std::size_t i = cdc::payloadOffset; i < cdc::payloadOffset + cdc::payloadSize; ++i)
        sum += packet[i];

    // The checksum is a 7-bit value that brings the sum to a multiple of 128.
    return packet[0] == 0xF0 && packet[1] == 0x15 && packet[23] == 0xF7 && packet[2] == command &&
           (packet[3] == 0x60 || packet[3] == 0x70) && packet[4] < 0x80 && sum % 128 == 0;
}

/** The payload up to its first zero byte: as text when all of it is printable, else as a hex dump. */
std::string expectedVersion (const cdc::Packet& packet)
{
    const auto* begin = packet.data() + cdc::payloadOffset;
    const auto* end = std::find (begin, begin + cdc::payloadSize, 0);

    if (std::all_of (begin, end, [] (std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }))
        return std::string (begin, end);

    return fmt::format ("{:02X}", fmt::join (begin, end, " "));
}

void check (const cdc::Packet& packet, std::uint8_t command)
{
    require (cdc::isValidResponse (packet, command) == expectedValid (packet, command),
             "a response is valid exactly when framed, summed and answering the command");

    const auto version = cdc::parseVersionResponse (packet);
    require (version.has_value() == expectedValid (packet, cdc::versionCommand),
             "a version is read exactly from a valid version answer");

    if (version)
        require (*version == expectedVersion (packet), "the version is the payload's text or its dump");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A byte past the packet picks the command that is expected.
    const std::uint8_t command = size > cdc::packetSize ? data[cdc::packetSize] : cdc::versionCommand;
    auto packet = toPacket (data, size);
    check (packet, command);

    // The same bytes made into a valid version answer, so the payload is read whatever the frame held.
    packet[0] = cdc::packetStart;
    packet[1] = cdc::packetTag;
    packet[2] = cdc::versionCommand;
    packet[3] = static_cast<std::uint8_t> (0x60 | (packet[3] & 0x10));
    packet[cdc::packetSize - 1] = cdc::packetEnd;
    packet[4] = cdc::checksum (packet);

    require (expectedValid (packet, cdc::versionCommand), "the checksum brings the sum to a multiple of 128");
    require (cdc::parseVersionResponse (packet).has_value(), "a valid version answer gives a version");
    check (packet, command);
    return 0;
}
