#pragma once

#include "wrapper/PnpQueries.h"

namespace usb
{
/** The queries over libudev. Instance identifiers are device paths below /sys ("/devices/..."); a
    composite device's functions sit one level below the device, as in the PnP tree. */
class UdevPnp final : public PnpQueries
{
public:
    std::string instanceOfUsbIdentity (std::uint16_t vid, std::uint16_t pid) const override;
    std::string parentOf (const std::string& instance) const override;
    std::string instanceOfSerialPort (const std::string& portName) const override;
    std::string parentOfSerialPort (const std::string& portName) const override;
};
} // namespace usb
