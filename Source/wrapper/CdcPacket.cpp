#include "wrapper/CdcPacket.h"

#include "vl/log/Logger.h"

#include <fmt/format.h>

namespace cdc
{
bool isValidResponse (const Packet& packet, std::uint8_t expectedCommand)
{
    // The device answers with the request's type plus 0x60, or with 0x70.
    const bool knownType = ((packet[3] - 0x60) & 0xEF) == 0;

    return packet[0] == packetStart && packet[packetSize - 1] == packetEnd && packet[1] == packetTag &&
           packet[4] == checksum (packet) && packet[2] == expectedCommand && knownType;
}

std::optional<std::string> parseVersionResponse (const Packet& packet)
{
    if (! isValidResponse (packet, versionCommand))
        return std::nullopt;

    const auto* payload = packet.data() + payloadOffset;
    std::size_t length = 0;
    bool isText = true;

    for (; length < payloadSize && payload[length] != 0; ++length)
        if (payload[length] < 0x20 || payload[length] > 0x7E)
            isText = false;

    if (isText)
        return std::string (payload, payload + length);

    // Not text: shown whole up to the first zero byte, so nothing the device sent is hidden.
    std::string dump;

    for (std::size_t i = 0; i < length; ++i)
        dump += fmt::format ("{:02X} ", payload[i]);

    dump.pop_back();
    return dump;
}

void logPacket (std::string_view label, const Packet& packet)
{
    std::string bytes;

    for (const auto byte : packet)
        bytes += fmt::format ("{:02X} ", byte);

    vl::log::logger().info ("{}: [ {}]", label, bytes);
}
} // namespace cdc
