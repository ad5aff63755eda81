/*
 * Runs the version queries and the DFU command against a simulated computer with a fake device
 * behind the port, and checks three things: the result, the bytes the device received and the log
 * lines. The fixture plugs in a board and attaches the device to its control port; each test then
 * sets how the device answers and calls the cdc functions. Taking the log also empties it, so a
 * loop sees the lines of its own round.
 */
#include "wrapper/CdcWrapper.h"
#include "wrapper/CdcPacket.h"

#include "simulator/FakeDevice.h"
#include "simulator/UsbWorld.h"
#include "support/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using Behaviour = sim::FakeDevice::Behaviour;
using Bytes = sim::FakeDevice::Bytes;
using Lines = std::vector<std::string>;

namespace
{
Bytes bytes (const cdc::Packet& packet)
{
    return { packet.begin(), packet.end() };
}

std::string hex (const Bytes& packet)
{
    // Leaves a space after each byte, the last one too, so that "[ " + hex + "]" matches the
    // spacing of the logged packet.
    std::string text;
    for (const auto byte : packet)
        text += fmt::format ("{:02X} ", byte);
    return text;
}

/** A Sentrox 30 on a simulated computer, its firmware answering on the control port. */
struct CdcWrapperTest : ::testing::Test
{
    // The order of the members matters: the board needs the world, the device needs both, and they
    // are destroyed in reverse.
    sim::UsbWorld world;
    sim::UsbWorld::Board board = world.sentrox30();
    sim::FakeDevice device { world.deviceEnd (board.controlPort) };
    testsupport::LogCapture log;

    // Built from the board because the port's path comes from the simulated computer.
    std::string found() const
    {
        return "[INFO ] found CDC device: " + board.controlPort + " (Sentrox Control) [PID=0x0507]";
    }
};
} // namespace

TEST_F (CdcWrapperTest, BothVersionsWithThePacketsOnTheWireAndInTheLog)
{
    device.setMcuVersion ("1.3.0");
    device.setEspVersion ("2.0.1");

    const auto mcu = cdc::getMcuVersion();
    ASSERT_TRUE (mcu.hasValue());
    EXPECT_EQ (mcu.value(), "1.3.0");

    const auto esp = cdc::getEspVersion();
    ASSERT_TRUE (esp.hasValue());
    EXPECT_EQ (esp.value(), "2.0.1");

    const auto mcuRequest = bytes (cdc::versionRequest (0x01));
    const auto espRequest = bytes (cdc::versionRequest (0x03));
    // The device saw one request for each query, in the order of the calls, and nothing besides.
    EXPECT_EQ (device.requests(), (std::vector { mcuRequest, espRequest }));

    // The answer the device must have sent is rebuilt here, so the RX line can be compared byte
    // for byte.
    const auto mcuAnswer = sim::FakeDevice::answerTo (mcuRequest, sim::FakeDevice::payloadOf ("1.3.0"));
    const auto lines = log.take();
    // Three lines a query: port found, TX, RX. The port is looked up again for the second query.
    ASSERT_EQ (lines.size(), 6u);
    EXPECT_EQ (Lines (lines.begin(), lines.begin() + 3),
               (Lines { found(), "[INFO ] TX: [ " + hex (mcuRequest) + "]",
                        "[INFO ] RX: [ " + hex (mcuAnswer) + "]" }));
}

struct QueryFault
{
    const char* what;
    Behaviour behaviour;
    // Matters to the partial case: 23 is one byte short of a packet.
    std::size_t partialLength;
    // Every fault gives the same error code, so this line is what tells them apart.
    std::string lastLine;
};

TEST_F (CdcWrapperTest, AVersionQueryFailsOnAnyFaultOfTheAnswer)
{
    const QueryFault faults[] = {
        { "23 bytes", Behaviour::partial, 23, "[ERROR] CDC response size mismatch: expected 24, got 23" },
        { "garbage", Behaviour::garbage, 0,
          "[ERROR] failed to parse firmware version response (component 0x01)" },
        { "silence", Behaviour::silent, 0,
          "[ERROR] CDC transact failed for version query (component 0x01): readTimeout" },
    };

    for (const auto& fault : faults)
    {
        device.setBehaviour (fault.behaviour, fault.partialLength);
        const auto version = cdc::getMcuVersion();
        ASSERT_FALSE (version.hasValue()) << fault.what;
        EXPECT_EQ (version.error(), cdc::Error::transactFailed) << fault.what;
        EXPECT_EQ (log.take().back(), fault.lastLine) << fault.what;
    }

    // A well-formed answer, but to another command.
    device.setResponder (
        [] (const Bytes& request)
        {
            // Byte 2 is the command. It is changed before the answer is built, so the checksum
            // fits and the command alone is wrong.
            auto other = request;
            other[2] = 0x7F;
            return sim::FakeDevice::answerTo (other, sim::FakeDevice::payloadOf ("1.0.12"));
        });
    EXPECT_EQ (cdc::getMcuVersion().error(), cdc::Error::transactFailed);
    // A parse error and not a readTimeout: the responder has taken over from the silence the loop
    // ended with.
    EXPECT_EQ (log.take().back(), "[ERROR] failed to parse firmware version response (component 0x01)");
}

TEST_F (CdcWrapperTest, TheDfuCommandSucceedsOnceAnyAnswerCameBack)
{
    std::atomic<bool> restarted = false; // set on the device's thread
    device.onDfuCommand ([&] { restarted = true; });
    const auto request = bytes (cdc::dfuRequest());
    const auto ack = sim::FakeDevice::answerTo (request, Bytes (16, 0));

    // The answer decides the log line, not the result: a proper ack is logged as received, while
    // 23 bytes or garbage give a warning and still count as success.
    const std::pair<Behaviour, std::string> answers[] = {
        { Behaviour::answer, "[INFO ] RX (DFU ack): [ " + hex (ack) + "]" },
        { Behaviour::partial, "[WARN ] DFU command sent but no valid ack received" },
        { Behaviour::garbage, "[WARN ] DFU command sent but no valid ack received" },
    };

    for (const auto& [behaviour, lastLine] : answers)
    {
        device.setBehaviour (behaviour, 23);
        EXPECT_TRUE (cdc::enterDfuMode().hasValue());
        EXPECT_EQ (log.take(), (Lines { found(), "[INFO ] TX (DFU): [ " + hex (request) + "]", lastLine }));
    }

    // One request a round, so the command is not sent again after a bad ack.
    EXPECT_EQ (device.requests(), std::vector (3, request));
    EXPECT_TRUE (restarted.load());
}

TEST_F (CdcWrapperTest, TheDfuCommandFailsWhenNothingComesBack)
{
    // The limit of the leniency above: with no bytes at all, the command counts as failed.
    device.setBehaviour (Behaviour::silent);
    const auto result = cdc::enterDfuMode();
    ASSERT_FALSE (result.hasValue());
    EXPECT_EQ (result.error(), cdc::Error::transactFailed);
    EXPECT_EQ (log.take().back(), "[ERROR] CDC transact failed for DFU command: readTimeout");
}

TEST_F (CdcWrapperTest, APortThatDoesNotOpenIsAFailedConnection)
{
    // The port is still listed, as the "found" line below shows, but opening it fails. That gives
    // connectFailed, where a fault after opening gives transactFailed.
    std::filesystem::remove (world.nodeFile (board.controlPort));

    const auto result = cdc::getMcuVersion();
    ASSERT_FALSE (result.hasValue());
    EXPECT_EQ (result.error(), cdc::Error::connectFailed);
    EXPECT_EQ (log.take(), (Lines { found(), "[ERROR] failed to connect to CDC device at " +
                                                 board.controlPort + ": portOpenFailed" }));
}

TEST (CdcWrapperNoDeviceTest, NoControlPortMeansNoPortIsOpened)
{
    sim::UsbWorld world;
    const auto other = world.tovikRim(); // a wireless module's port, of another vendor
    // Listens on the one port that could be opened by mistake, so that the empty request list at
    // the end means something.
    sim::FakeDevice module (world.deviceEnd (other.espPort));
    testsupport::LogCapture log;

    EXPECT_EQ (cdc::getMcuVersion().error(), cdc::Error::deviceNotFound);
    EXPECT_EQ (cdc::getEspVersion().error(), cdc::Error::deviceNotFound);
    EXPECT_EQ (cdc::enterDfuMode().error(), cdc::Error::deviceNotFound);
    // One warning for each of the three calls, and no line about a port found or opened.
    EXPECT_EQ (log.take(), Lines (3, "[WARN ] no CDC device found (VID=0x7B3E)"));
    EXPECT_TRUE (module.requests().empty());
}
