// Built twice by the tests: as it is it must compile; with BAD_FORMAT_STRING the build must fail, because
// a log call whose format string does not match its arguments is a build error, not a run-time surprise.
#include "vl/log/Logger.h"

void logWithCheckedFormat()
{
#if defined(BAD_FORMAT_STRING)
    vl::log::logger().info ("DFU device (PID:{:04X}) found", "not a number");
#else
    vl::log::logger().info ("DFU device (PID:{:04X}) found", 0x0502);
#endif
}
