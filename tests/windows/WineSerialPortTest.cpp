#include "vl/serial/Port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

// The serial-port layer's Win32 form against a board on a pseudo-terminal (pty-board.py) that Wine maps
// to a COM port: SENTROX_TEST_PORT names it, SENTROX_TEST_RECORD the file of the requests the board got.
// A board that goes away is not among them: Wine reads a hung-up line as a line with nothing to say, where
// Windows fails the read of a device removed.

using vl::serial::Error;
using vl::serial::Port;

namespace
{
constexpr vl::serial::Config quick { .baudRate = 115200, .writeTimeoutMs = 500, .readTimeoutMs = 300 };

/** A request the board answers as its first byte says. */
std::vector<std::uint8_t> requestOfKind (char kind)
{
    std::vector<std::uint8_t> request (24, 0);
    request[0] = static_cast<std::uint8_t> (kind);

    for (std::size_t i = 1; i < request.size(); ++i)
        request[i] = static_cast<std::uint8_t> (0x10 + i);

    return request;
}

std::vector<std::uint8_t> answerTo (const std::vector<std::uint8_t>& request, std::size_t length)
{
    std::vector<std::uint8_t> answer;

    for (std::size_t i = 0; i < length; ++i)
        answer.push_back (static_cast<std::uint8_t> (request[i] + 1));

    return answer;
}

Port boardPort()
{
    const char* name = std::getenv ("SENTROX_TEST_PORT");
    return Port::named (name != nullptr ? name : "");
}

std::size_t requestsRecorded()
{
    const char* path = std::getenv ("SENTROX_TEST_RECORD");
    std::ifstream in (path != nullptr ? path : "");
    std::size_t lines = 0;

    for (std::string line; std::getline (in, line);)
        ++lines;

    return lines;
}
} // namespace

TEST (WineSerialPort, AWholeExchangeReachesTheBoardAndComesBack)
{
    auto port = boardPort();
    ASSERT_TRUE (port.open().hasValue());
    EXPECT_EQ (port.config().readTimeoutMs, 2000u);

    const auto request = requestOfKind ('A');
    const auto answer = port.transact (request, 24);
    ASSERT_TRUE (answer.hasValue()) << vl::serial::toString (answer.error());
    EXPECT_EQ (answer.value(), answerTo (request, 24));
    EXPECT_EQ (requestsRecorded(), 1u);
}

TEST (WineSerialPort, AShortAnswerIsAllThereIsNotAnError)
{
    auto port = boardPort();
    ASSERT_TRUE (port.open (quick).hasValue());

    const auto request = requestOfKind ('P');
    const auto answer = port.transact (request, 24);
    ASSERT_TRUE (answer.hasValue()) << vl::serial::toString (answer.error());
    EXPECT_EQ (answer.value(), answerTo (request, 10));
}

TEST (WineSerialPort, NoAnswerIsAReadTimeoutAndThePortStaysOpen)
{
    auto port = boardPort();
    ASSERT_TRUE (port.open (quick).hasValue());

    const auto silent = port.transact (requestOfKind ('S'), 24);
    ASSERT_FALSE (silent.hasValue());
    EXPECT_EQ (silent.error(), Error::readTimeout);
    EXPECT_TRUE (port.isOpen());

    EXPECT_TRUE (port.transact (requestOfKind ('A'), 24).hasValue());
}

TEST (WineSerialPort, APortThatIsNotThereDoesNotOpen)
{
    auto port = Port::named ("COM199");
    const auto opened = port.open (quick);
    ASSERT_FALSE (opened.hasValue());
    EXPECT_EQ (opened.error(), Error::portOpenFailed);
    EXPECT_EQ (port.transact (requestOfKind ('A'), 24).error(), Error::notConnected);
}
