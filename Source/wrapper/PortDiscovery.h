#pragma once

#include "vl/serial/Port.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Finding the right serial port among several: the running device's control port, and its wireless
    module's port, which carries the same vendor ID as any other ESP32-S3 board attached. Blocking; lists the
    ports afresh on every call and runs on the background task only. */
namespace cdc
{
/** The vendor ID of the ESP32-S3's own USB serial port. */
inline constexpr std::uint16_t espressifVendorId = 0x303A;
/** The control port's PID when the device runs at USB high speed, tried after the model's PIDs. */
inline constexpr std::uint16_t usbHsProductId = 0x0901;

/** From now on, among several control ports, the one under this hub is preferred. */
void setAnchorHubId (const std::string& hub);

/** The control port of the current product, not open; tried by its control-port PIDs in order, then by the
    maker's vendor ID alone. */
std::optional<vl::serial::Port> findDevicePort();

/** Among two or more candidates the first under the anchor hub, else the first; the chosen port is moved
    out of the list. */
std::optional<vl::serial::Port> pickByAnchorHub (std::vector<vl::serial::Port>& candidates);

/** The product ID the attached control port reports, if one of the maker's is attached. */
std::optional<std::uint16_t> getDeviceProductId();

/** The name of the wireless module's port that sits beside a Sentrox device's control port. */
std::optional<std::string> getEspPort();

/** The name of the wireless module's port under a Tovik device's USB audio hub. */
std::optional<std::string> getTovikEspPort();
} // namespace cdc
