/*
 * Turns a serial error into its text through a switch without a default, so a compiler can warn
 * when an enumerator lacks a case.
 */
#include "vl/serial/Port.h"

namespace vl::serial
{
std::string_view toString (Error error) noexcept
{
    switch (error)
    {
        case Error::portOpenFailed: return "portOpenFailed";
        case Error::notConnected: return "notConnected";
        case Error::writeFailed: return "writeFailed";
        case Error::writeTimeout: return "writeTimeout";
        case Error::readTimeout: return "readTimeout";
        case Error::deviceDisconnected: return "deviceDisconnected";
        case Error::invalidArgument: return "invalidArgument";
    }

    // Reached by a cast value such as 7.
    return "unknown";
}
} // namespace vl::serial
