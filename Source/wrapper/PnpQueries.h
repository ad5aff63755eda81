#pragma once

#include <cstdint>
#include <string>

namespace usb
{
/** Questions about where devices sit in the device tree. Every answer is an instance identifier, compared
    as exact text; an empty answer means not found. */
class PnpQueries
{
public:
    virtual ~PnpQueries() = default;

    /** The first device with this vendor and product ID. */
    virtual std::string instanceOfUsbIdentity (std::uint16_t vid, std::uint16_t pid) const = 0;

    /** The parent of an instance: the device of a function, the hub of a device. */
    virtual std::string parentOf (const std::string& instance) const = 0;

    /** The function that carries the serial port of this name. */
    virtual std::string instanceOfSerialPort (const std::string& portName) const = 0;

    /** The parent of the function that carries the serial port of this name. */
    virtual std::string parentOfSerialPort (const std::string& portName) const = 0;
};

/** The queries of the platform this is built for. */
const PnpQueries& pnp();

/** Tests only: makes pnp() give these queries, or the platform's again with nullptr. They must outlive
    their installation. */
void overridePnpForTests (const PnpQueries* queries);
} // namespace usb
