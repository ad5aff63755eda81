/*
 * Drives vl::serial::Port through listing, opening, exchanging and moving, against a simulated USB
 * board whose far end is played by a fake device. A test picks how the device behaves, takes the
 * closed control port from the fixture, opens it and sends the same request. It then checks the
 * bytes or the error, and often whether the port is still open, since a time-out and a lost device
 * differ in that. Tests that must sit out a read use the short time-outs.
 */
#include "vl/serial/Port.h"

#include "simulator/FakeDevice.h"
#include "simulator/UsbWorld.h"

#include <gtest/gtest.h>

using vl::serial::Error;
using vl::serial::Port;
using Behaviour = sim::FakeDevice::Behaviour;

namespace
{
constexpr std::uint8_t request[24] = { 0xF0, 0x15, 0x7E, 0x00, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0xF7 };

// Short enough that the time-outs cost little; the code under test waits by the real clock.
constexpr vl::serial::Config quick { .baudRate = 115200, .writeTimeoutMs = 500, .readTimeoutMs = 300 };

// What a listing says of one port, as a plain value, so that whole lists can be compared in order.
// The stream operator lets a failed comparison print names and hexadecimal ids.
struct Listed
{
    std::string name;
    std::uint32_t vid, pid;

    friend bool operator== (const Listed&, const Listed&) = default;
    friend std::ostream& operator<< (std::ostream& out, const Listed& l)
    {
        return out << l.name << " " << std::hex << l.vid << ":" << l.pid;
    }
};

// Lists the ports that pass the filter and copies their details, so that the result does not
// depend on the Port objects. Listing must not open anything, which is checked for each port.
std::vector<Listed> listed (const vl::serial::PortFilter& filter)
{
    std::vector<Listed> result;

    for (const auto& port : Port::list (filter))
    {
        EXPECT_FALSE (port.isOpen());
        result.push_back ({ std::string (port.name()), port.vendorId(), port.productId() });
    }

    return result;
}

/** One board on a simulated computer with its firmware answering on the control port. */
struct SerialPortTest : ::testing::Test
{
    // The order of these members matters: the board is added to the world, and the device attaches
    // to the board's control port. Destruction runs the other way, so the device goes before the
    // world it is attached to.
    sim::UsbWorld world;
    sim::UsbWorld::Board board = world.sentrox30();
    sim::FakeDevice device { world.deviceEnd (board.controlPort) };

    // Gives the board's control port, found by its ids and not yet opened. The Port is moved out
    // of the local list. Were the list empty, the EXPECT would only record it and at() would
    // throw, which ends the test.
    Port controlPort()
    {
        auto ports = Port::list ({ .vendorId = 0x7B3E, .productId = 0x0507 });
        EXPECT_EQ (ports.size(), 1u);
        return std::move (ports.at (0));
    }
};
} // namespace

TEST_F (SerialPortTest, ListsOnlyUsbPortsThatPassTheFilter)
{
    world.addBuiltInSerialPort();
    const Listed control { board.controlPort, 0x7B3E, 0x0507 };
    const Listed esp { board.espPort, 0x303A, 0x1001 };

    // The system lists the module's port first (directory order); the built-in port is never listed.
    EXPECT_EQ (listed ({}), (std::vector<Listed> { esp, control }));
    // An empty field passes any value, and two given fields must both match. The last case pairs
    // the module's vendor with the control port's product, so each port fails on one of them.
    EXPECT_EQ (listed ({ .vendorId = 0x7B3E, .productId = {} }), std::vector<Listed> { control });
    EXPECT_EQ (listed ({ .vendorId = {}, .productId = 0x1001 }), std::vector<Listed> { esp });
    EXPECT_EQ (listed ({ .vendorId = 0x7B3E, .productId = 0x0506 }), std::vector<Listed> {});
    EXPECT_EQ (listed ({ .vendorId = 0x303A, .productId = 0x0507 }), std::vector<Listed> {});
}

TEST_F (SerialPortTest, AWholeExchangeWithTheDefaultSettings)
{
    auto port = controlPort();
    ASSERT_TRUE (port.open().hasValue());
    EXPECT_EQ (port.config().baudRate, 115200);
    EXPECT_EQ (port.config().readTimeoutMs, 2000u);

    const auto answer = port.transact (request, 24);
    ASSERT_TRUE (answer.hasValue());
    const std::vector<std::uint8_t> sent (std::begin (request), std::end (request));
    EXPECT_EQ (answer.value(), sim::FakeDevice::answerTo (sent, sim::FakeDevice::payloadOf ("1.0.12")));
    // Exactly one request reached the device, with its bytes unchanged.
    EXPECT_EQ (device.requests(), std::vector<std::vector<std::uint8_t>> { sent });
}

// The device sends 10 of the 24 bytes asked for and the exchange still succeeds, so a caller has
// to check the size itself. Only an answer with no bytes at all is a time-out, as the silent
// device shows.
TEST_F (SerialPortTest, AShortAnswerIsAllThereIsNotAnError)
{
    device.setBehaviour (Behaviour::partial, 10);
    auto port = controlPort();
    ASSERT_TRUE (port.open (quick).hasValue());

    const auto answer = port.transact (request, 24);
    ASSERT_TRUE (answer.hasValue());
    EXPECT_EQ (answer.value().size(), 10u);
}

// What comes later goes after what came first: the answer arrives in two writes, the second only once the
// first was read.
TEST_F (SerialPortTest, AnAnswerInTwoPiecesIsReadWhole)
{
    // The first 10 bytes must not end the read; the default time-outs leave room for the second
    // piece.
    device.setBehaviour (Behaviour::split, 10);
    auto port = controlPort();
    ASSERT_TRUE (port.open().hasValue());

    const auto answer = port.transact (request, 24);
    ASSERT_TRUE (answer.hasValue()) << vl::serial::toString (answer.error());
    const std::vector<std::uint8_t> sent (std::begin (request), std::end (request));
    EXPECT_EQ (answer.value(), sim::FakeDevice::answerTo (sent, sim::FakeDevice::payloadOf ("1.0.12")));
}

TEST_F (SerialPortTest, NoAnswerIsAReadTimeoutAndThePortStaysOpen)
{
    device.setBehaviour (Behaviour::silent);
    auto port = controlPort();
    ASSERT_TRUE (port.open (quick).hasValue());

    const auto answer = port.transact (request, 24);
    ASSERT_FALSE (answer.hasValue());
    EXPECT_EQ (answer.error(), Error::readTimeout);
    EXPECT_TRUE (port.isOpen());

    // The same open port is used again: a time-out must not spoil the next exchange.
    device.setBehaviour (Behaviour::answer);
    EXPECT_TRUE (port.transact (request, 24).hasValue());
}

// Here the device goes without any bytes to hand over, so the exchange fails. The port closes
// itself, and a second try therefore reports notConnected, not deviceDisconnected again.
TEST_F (SerialPortTest, ADeviceGoneMidReadClosesThePort)
{
    device.setBehaviour (Behaviour::vanish);
    auto port = controlPort();
    ASSERT_TRUE (port.open (quick).hasValue());

    const auto answer = port.transact (request, 24);
    ASSERT_FALSE (answer.hasValue());
    EXPECT_EQ (answer.error(), Error::deviceDisconnected);
    EXPECT_FALSE (port.isOpen());

    const auto again = port.transact (request, 24);
    ASSERT_FALSE (again.hasValue());
    EXPECT_EQ (again.error(), Error::notConnected);
}

namespace
{
struct GoneCase
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* label;
    sim::FakeDevice::LineEnd lineEnd;
};

const GoneCase kGoneCases[] = {
    { "HangsUp", sim::FakeDevice::LineEnd::hangUp },
    { "FailsItsNextRead", sim::FakeDevice::LineEnd::ioError },
};

// Joins the simulated board of the fixture with one way for the line to end, read through
// GetParam.
class DeviceGoneTest : public SerialPortTest, public testing::WithParamInterface<GoneCase>
{
};
} // namespace

// However the line ends after the first bytes, they are the device's answer: a board that restarts on the DFU
// command cuts its own ack short.
TEST_P (DeviceGoneTest, HalfwayThroughItsAnswerGivesWhatCameAndClosesThePort)
{
    // The predicate accepts any request, so the very first answer breaks off after 10 bytes.
    device.vanishMidAnswer ([] (const std::vector<std::uint8_t>&) { return true; }, 10, {},
                            GetParam().lineEnd);
    auto port = controlPort();
    ASSERT_TRUE (port.open (quick).hasValue());

    const auto answer = port.transact (request, 24);
    ASSERT_TRUE (answer.hasValue()) << vl::serial::toString (answer.error());
    const std::vector<std::uint8_t> sent (std::begin (request), std::end (request));
    const auto whole = sim::FakeDevice::answerTo (sent, sim::FakeDevice::payloadOf ("1.0.12"));
    // The bytes must be the true start of the answer, not merely 10 of them. The exchange counts
    // as a success although the port is closed, so only isOpen or the next call tells that the
    // device is gone.
    EXPECT_EQ (answer.value(), std::vector<std::uint8_t> (whole.begin(), whole.begin() + 10));
    EXPECT_FALSE (port.isOpen());
    EXPECT_EQ (port.transact (request, 24).error(), Error::notConnected);
}

INSTANTIATE_TEST_SUITE_P (SerialPortTest, DeviceGoneTest, testing::ValuesIn (kGoneCases),
                          [] (const auto& info) { return std::string (info.param.label); });

// Opening an open port is no error. The later settings replace the earlier ones, so the read
// time-out goes from 2000 to 300 ms, and the port still exchanges data.
TEST_F (SerialPortTest, OpeningTwiceReopensWithTheNewSettings)
{
    auto port = controlPort();
    ASSERT_TRUE (port.open().hasValue());
    ASSERT_TRUE (port.open (quick).hasValue());
    EXPECT_TRUE (port.isOpen());
    EXPECT_EQ (port.config().readTimeoutMs, 300u);
    EXPECT_TRUE (port.transact (request, 24).hasValue());
}

// The port is never opened, so the order of the checks shows: an empty request or a length of zero
// gives invalidArgument, and the same calls with valid arguments give notConnected.
TEST_F (SerialPortTest, ArgumentsAreCheckedBeforeTheConnection)
{
    auto port = controlPort();
    const std::vector<std::uint8_t> nothing;

    EXPECT_EQ (port.transact (nothing, 24).error(), Error::invalidArgument);
    EXPECT_EQ (port.read (0).error(), Error::invalidArgument);
    EXPECT_EQ (port.transact (request, 24).error(), Error::notConnected);
    EXPECT_EQ (port.read (24).error(), Error::notConnected);
}

// Moves a port once while closed and once while open. After the second move the connection works
// from its new place without another open.
TEST_F (SerialPortTest, APortMovedAwayStillWorksWhereItWent)
{
    auto port = controlPort();
    std::vector<Port> held;
    held.push_back (std::move (port));
    ASSERT_TRUE (held[0].open (quick).hasValue());

    Port other = controlPort();
    other = std::move (held[0]); // the port other held is closed and released
    EXPECT_TRUE (other.isOpen());
    EXPECT_TRUE (other.transact (request, 24).hasValue());
}

TEST (SerialErrorTest, NameTexts)
{
    // The cast in the last entry makes a value that matches none of the named errors, for which
    // the text is "unknown".
    const std::pair<Error, std::string_view> names[] = {
        { Error::portOpenFailed, "portOpenFailed" },   { Error::notConnected, "notConnected" },
        { Error::writeFailed, "writeFailed" },         { Error::writeTimeout, "writeTimeout" },
        { Error::readTimeout, "readTimeout" },         { Error::deviceDisconnected, "deviceDisconnected" },
        { Error::invalidArgument, "invalidArgument" }, { static_cast<Error> (7), "unknown" },
    };

    for (const auto& [error, name] : names)
        EXPECT_EQ (vl::serial::toString (error), name);
}
