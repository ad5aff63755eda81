#pragma once

#include "vl/Result.h"

#include <cstdint>
#include <string>

/** The running device's control port: version queries and the command that restarts it into DFU mode.
    Each call finds the port anew, makes one exchange and closes it. Blocking; for background tasks. */
namespace cdc
{
enum class Error
{
    deviceNotFound = 0, // no control port
    connectFailed = 1,  // the port did not open
    transactFailed = 2, // the exchange failed, or a version answer was short or invalid
};

/** The main microcontroller's firmware version. */
vl::Result<std::string, Error> getMcuVersion();

/** The wireless module's firmware version, as the device reports it. */
vl::Result<std::string, Error> getEspVersion();

/** The version of one component (0x01 the MCU, 0x03 the wireless module). */
vl::Result<std::string, Error> getVersion (std::uint8_t component);

/** Tells the device to restart into its DFU boot loader. Succeeds once any answer came back: the ack may
    be short or garbled and the command still took effect. */
vl::Result<void, Error> enterDfuMode();
} // namespace cdc
