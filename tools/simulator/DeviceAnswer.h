#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sim
{
/** A control-port packet as the device frames it: command, type, the payload zero-padded to 16 bytes, and
    a checksum worked out here on its own (the summed bytes and it make a multiple of 128), so that the
    code under test is checked against it rather than against itself. Byte 5 is summed too; the boards send
    it as zero, but nothing obliges them to. */
inline std::vector<std::uint8_t> devicePacket (std::uint8_t command, std::uint8_t type,
                                               const std::vector<std::uint8_t>& payload,
                                               std::uint8_t byte5 = 0)
{
    std::vector<std::uint8_t> packet (24, 0);
    packet[0] = 0xF0;
    packet[1] = 0x15;
    packet[2] = command;
    packet[3] = type;
    packet[5] = byte5;
    std::copy_n (payload.begin(), std::min<std::size_t> (payload.size(), 16), packet.begin() + 7);
    packet[23] = 0xF7;

    int sum = packet[2] + packet[3] + packet[5];

    for (int i = 7; i < 23; ++i)
        sum += packet[i];

    packet[4] = static_cast<std::uint8_t> ((128 - sum % 128) % 128);
    return packet;
}
} // namespace sim
