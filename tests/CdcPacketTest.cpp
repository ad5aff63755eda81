/*
 * Checks the 24-byte control packets without any port: requests are compared byte for byte,
 * answers are parsed into a version or turned down, and one packet is logged. The answers come
 * from the simulator's packet builder through a small helper, so they start out well formed, and
 * single bytes are then spoiled to see which ones the parser looks at.
 */
#include "wrapper/CdcPacket.h"

#include "simulator/DeviceAnswer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using cdc::Packet;

namespace
{
// Copies the simulator's bytes into the fixed-size packet without a length check, so they must not
// be more than a Packet holds.
Packet answer (std::uint8_t command, std::uint8_t type, const std::vector<std::uint8_t>& payload,
               std::uint8_t byte5 = 0)
{
    const auto bytes = sim::devicePacket (command, type, payload, byte5);
    Packet packet {};
    std::copy (bytes.begin(), bytes.end(), packet.begin());
    return packet;
}

std::vector<std::uint8_t> text (const std::string& s)
{
    return { s.begin(), s.end() };
}
} // namespace

TEST (CdcPacketTest, TheThreeRequestsByteForByte)
{
    const auto withPayloadByte = [] (std::vector<std::uint8_t> head)
    {
        // The eight bytes given are padded to 23 and the end byte makes 24.
        head.resize (23, 0);
        head.push_back (0xF7);
        return head;
    };
    const auto bytes = [] (const Packet& p) { return std::vector<std::uint8_t> (p.begin(), p.end()); };

    // Byte 4 is the checksum: in each expected request, bytes 2 to 7 add up to a multiple of 0x80.
    // Here 0x7E + 0x01 + 0x01 = 0x80, and for component 0x03 it is 0x7E + 0x7F + 0x03 = 0x100.
    EXPECT_EQ (bytes (cdc::versionRequest (0x01)),
               withPayloadByte ({ 0xF0, 0x15, 0x7E, 0x00, 0x01, 0x00, 0x00, 0x01 }));
    EXPECT_EQ (bytes (cdc::versionRequest (0x03)),
               withPayloadByte ({ 0xF0, 0x15, 0x7E, 0x00, 0x7F, 0x00, 0x00, 0x03 }));
    EXPECT_EQ (bytes (cdc::dfuRequest()),
               withPayloadByte ({ 0xF0, 0x15, 0x7F, 0x10, 0x70, 0x00, 0x00, 0x01 }));
}

struct VersionCase
{
    const char* what;
    std::vector<std::uint8_t> payload;
    std::string version;
};

TEST (CdcPacketTest, VersionPayloads)
{
    // The payload counts up to its first zero, so the 'x' after one never shows. A single
    // unprintable byte before it turns the whole text into hex, and a leading zero gives an empty
    // version, not a missing one.
    const VersionCase cases[] = {
        { "text then zeros", text ("1.0.12"), "1.0.12" },
        { "sixteen printable bytes", text ("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP" },
        { "bytes that are not text", { 0x01, 0x02 }, "01 02" },
        { "a first zero byte", { 0x00, 0x31 }, "" },
        { "text and a control byte, dumped whole", { '1', '.', '2', 0x05, 0x00, 'x' }, "31 2E 32 05" },
        { "bytes above the printable range", { 'v', 0x7F }, "76 7F" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cdc::parseVersionResponse (answer (0x7E, 0x60, c.payload)), c.version) << c.what;
}

TEST (CdcPacketTest, ResponsesThatAreAcceptedAndRejected)
{
    const auto valid = answer (0x7E, 0x60, text ("1.0"));
    // Changes one byte and leaves the checksum as it was. That is why byte 5 set to 0x25 is
    // rejected this way but accepted when the answer is built with it.
    auto withByte = [&] (std::size_t index, std::uint8_t value)
    {
        auto packet = valid;
        packet[index] = value;
        return packet;
    };

    struct Case
    {
        const char* what;
        Packet packet;
        bool accepted;
    };

    const Case cases[] = {
        { "type 0x60", valid, true },
        { "type 0x70", answer (0x7E, 0x70, text ("1.0")), true },
        { "type 0x40", answer (0x7E, 0x40, text ("1.0")), false },
        { "type 0x61", answer (0x7E, 0x61, text ("1.0")), false },
        { "type 0x71", answer (0x7E, 0x71, text ("1.0")), false },
        { "the DFU command's answer", answer (0x7F, 0x70, {}), false },
        { "a wrong checksum", withByte (4, static_cast<std::uint8_t> (valid[4] ^ 0x01)), false },
        { "a wrong start", withByte (0, 0xF1), false },
        { "a wrong end", withByte (23, 0x00), false },
        { "a wrong tag", withByte (1, 0x16), false },
        { "byte 6 is not looked at", withByte (6, 0x42), true },
        { "byte 5 set and summed", answer (0x7E, 0x60, text ("1.0"), 0x25), true },
        { "byte 5 set but left out of the checksum", withByte (5, 0x25), false },
    };

    for (const auto& c : cases)
    {
        // Both functions have to agree on every case, so a packet that is not valid never yields a
        // version.
        EXPECT_EQ (cdc::isValidResponse (c.packet, 0x7E), c.accepted) << c.what;
        EXPECT_EQ (cdc::parseVersionResponse (c.packet).has_value(), c.accepted) << c.what;
    }

    // The answer turned down above is accepted once its own command is the one expected.
    EXPECT_TRUE (cdc::isValidResponse (answer (0x7F, 0x70, {}), 0x7F));
}

TEST (CdcPacketTest, APacketIsLoggedWholeInHex)
{
    testsupport::LogCapture log;
    cdc::logPacket ("TX", cdc::versionRequest (0x01));
    EXPECT_EQ (
        log.take(),
        std::vector<std::string> {
            "[INFO ] TX: [ F0 15 7E 00 01 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7 ]" });
}
