#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/** The control port's wire format: fixed 24-byte packets framed like a MIDI system-exclusive message. */
namespace cdc
{
inline constexpr std::size_t packetSize = 24;
using Packet = std::array<std::uint8_t, packetSize>;

inline constexpr std::uint8_t packetStart = 0xF0;
inline constexpr std::uint8_t packetEnd = 0xF7;
inline constexpr std::uint8_t packetTag = 0x15;
inline constexpr std::size_t payloadOffset = 7;
inline constexpr std::size_t payloadSize = 16;

inline constexpr std::uint8_t versionCommand = 0x7E;
inline constexpr std::uint8_t dfuCommand = 0x7F;
inline constexpr std::uint8_t mcuComponent = 0x01;
inline constexpr std::uint8_t espComponent = 0x03;

/** The value that brings bytes 2, 3, 5 and the payload to a multiple of 128. */
constexpr std::uint8_t checksum (const Packet& packet)
{
    unsigned sum = packet[2] + packet[3] + packet[5];

    for (std::size_t i = payloadOffset; i < payloadOffset + payloadSize; ++i)
        sum += packet[i];

    return static_cast<std::uint8_t> ((0u - sum) & 0x7Fu);
}

/** A request: command, type and the first payload byte, the rest zero, the checksum filled in. */
constexpr Packet makeRequest (std::uint8_t command, std::uint8_t type, std::uint8_t argument)
{
    Packet packet {};
    packet[0] = packetStart;
    packet[1] = packetTag;
    packet[2] = command;
    packet[3] = type;
    packet[payloadOffset] = argument;
    packet[packetSize - 1] = packetEnd;
    packet[4] = checksum (packet);
    return packet;
}

constexpr Packet versionRequest (std::uint8_t component)
{
    return makeRequest (versionCommand, 0x00, component);
}

constexpr Packet dfuRequest()
{
    return makeRequest (dfuCommand, 0x10, 0x01);
}

static_assert (versionRequest (mcuComponent)[4] == 0x01);
static_assert (versionRequest (espComponent)[4] == 0x7F);
static_assert (dfuRequest()[4] == 0x70);

/** Whether a response is well framed, checks out and answers this command. */
bool isValidResponse (const Packet& packet, std::uint8_t expectedCommand);

/** The version a version-query response carries: its text, or a hex dump of a payload that is not text;
    nothing for a response that is not valid. */
std::optional<std::string> parseVersionResponse (const Packet& packet);

/** Logs the whole packet in hex under the label. */
void logPacket (std::string_view label, const Packet& packet);
} // namespace cdc
