#include "wrapper/PortDiscovery.h"
#include "IdentifiedBoard.h"
#include "Product.h"
#include "wrapper/PnpQueries.h"
#include "wrapper/UsbDriverWrapper.h"
#include "wrapper/UsbPlace.h"

#include "vl/log/Logger.h"

#include <fmt/format.h>

namespace cdc
{
namespace
{
/** Written and read on the task thread only. Never destroyed: a task may still run while the process ends. */
std::string& anchorHubId()
{
    static auto& hub = *new std::string;
    return hub;
}

std::vector<vl::serial::Port> portsOf (std::uint16_t vendorId, std::optional<std::uint16_t> productId = {})
{
    vl::serial::PortFilter filter;
    filter.vendorId = vendorId;

    if (productId)
        filter.productId = *productId;

    return vl::serial::Port::list (filter);
}

/** Once a board has been identified, only the ports at its place are its own: those elsewhere are named in
    the log and dropped. Before, every port counts. */
void keepThoseOfTheIdentifiedBoard (std::vector<vl::serial::Port>& ports)
{
    const auto place = product::identifiedBoardPlace();

    if (! place || ports.empty())
        return;

    std::vector<vl::serial::Port> kept;
    std::string dropped;

    for (auto& port : ports)
    {
        const auto name = std::string (port.name());
        const auto at = usb::portPathOfSerialPort (name);

        if (usb::isAtPlace (at, *place))
        {
            kept.push_back (std::move (port));
            continue;
        }

        dropped += fmt::format ("{}{} ({})", dropped.empty() ? "" : ", ", name,
                                at.empty() ? "not placed in the USB tree" : "at " + at);
    }

    if (! dropped.empty())
        vl::log::logger().warn ("CDC device not at the identified device's place {}, not taken: {}", *place,
                                dropped);

    ports = std::move (kept);
}

/** Why an ESP32 port was not taken, for the line that names them all. */
void addNotTaken (std::string& list, const std::string& name, const std::string& why)
{
    list += fmt::format ("{}{} ({})", list.empty() ? "" : ", ", name, why);
}
} // namespace

void setAnchorHubId (const std::string& hub)
{
    anchorHubId() = hub;
    vl::log::logger().info ("CDC anchor hub set: {}", hub);
}

std::optional<vl::serial::Port> pickByAnchorHub (std::vector<vl::serial::Port>& candidates)
{
    if (candidates.empty())
        return std::nullopt;

    const auto& hub = anchorHubId();

    if (candidates.size() >= 2 && ! hub.empty())
    {
        for (auto& candidate : candidates)
        {
            if (usb::isPortUnderHub (std::string (candidate.name()), hub))
            {
                vl::log::logger().info ("CDC device {} matched BT Audio hub", candidate.name());
                return std::move (candidate);
            }
        }

        vl::log::logger().warn ("no CDC device matched BT Audio hub, using first");
    }

    return std::move (candidates.front());
}

std::optional<vl::serial::Port> findDevicePort()
{
    // The first PID with any port wins, even when a later PID's port sits under the anchor hub.
    for (const auto pid : ProductConfig::parsePidList (product::current().cdcPids))
    {
        auto ports = portsOf (ProductConfig::makerVendorId, pid);
        keepThoseOfTheIdentifiedBoard (ports);

        if (ports.empty())
            continue;

        auto port = pickByAnchorHub (ports);
        vl::log::logger().info ("found CDC device: {} ({}) [PID=0x{:04X}]", port->name(), port->description(),
                                pid);
        return port;
    }

    auto ports = portsOf (ProductConfig::makerVendorId);
    keepThoseOfTheIdentifiedBoard (ports);

    if (ports.empty())
    {
        vl::log::logger().warn ("no CDC device found (VID=0x{:04X})", ProductConfig::makerVendorId);
        return std::nullopt;
    }

    auto port = pickByAnchorHub (ports);
    vl::log::logger().warn ("CDC device not found by PID; VID-only fallback: {} ({})", port->name(),
                            port->description());
    return port;
}

std::optional<std::uint16_t> getDeviceProductId()
{
    for (const auto pid : ProductConfig::parsePidList (product::current().cdcPids))
    {
        const auto ports = portsOf (ProductConfig::makerVendorId, pid);

        if (! ports.empty())
        {
            const auto found = static_cast<std::uint16_t> (ports.front().productId());
            vl::log::logger().info ("getDeviceProductId: found device PID=0x{:04X} at {}", found,
                                    ports.front().name());
            return found;
        }
    }

    if (const auto ports = portsOf (ProductConfig::makerVendorId, usbHsProductId); ! ports.empty())
    {
        vl::log::logger().info ("getDeviceProductId: found device via USB HS PID=0x{:04X} at {}",
                                usbHsProductId, ports.front().name());
        return usbHsProductId;
    }

    vl::log::logger().warn ("getDeviceProductId: no CDC device found");
    return std::nullopt;
}

std::optional<std::string> getEspPort()
{
    // Without the identified board's place, no control port (and so no module) is known to be its own.
    if (! product::identifiedBoardPlace())
    {
        vl::log::logger().warn (
            "getEspPort: the identified device's place is not known, no ESP32 port taken");
        return std::nullopt;
    }

    // The control port is only looked at, never opened.
    const auto port = findDevicePort();

    if (! port)
    {
        vl::log::logger().warn ("getEspPort: CDC device not found, cannot determine ESP32 port");
        return std::nullopt;
    }

    const auto controlPort = std::string (port->name());
    vl::log::logger().info ("getEspPort: looking for ESP32 sibling of CDC port {}", controlPort);
    const auto espPorts = portsOf (espressifVendorId);

    if (espPorts.empty())
    {
        vl::log::logger().warn ("getEspPort: no ESP32 ports found");
        return std::nullopt;
    }

    // A lone port is matched as well: it may be another board's.
    const auto& tree = usb::pnp();
    const auto controlParent = tree.parentOfSerialPort (controlPort);
    std::string notTaken;

    if (controlParent.empty())
    {
        for (const auto& espPort : espPorts)
            addNotTaken (notTaken, std::string (espPort.name()), "nothing to match");

        vl::log::logger().warn ("getEspPort: failed to get USB parent for {}, no ESP32 port taken: {}",
                                controlPort, notTaken);
        return std::nullopt;
    }

    vl::log::logger().info ("getEspPort: CDC {} parent = {}", controlPort, controlParent);

    // The module's port is a function of the module, so the module's parent is the control port's hub.
    for (const auto& espPort : espPorts)
    {
        const auto name = std::string (espPort.name());
        const auto parent = tree.parentOfSerialPort (name);

        if (parent.empty())
        {
            addNotTaken (notTaken, name, "not placed in the USB tree");
            continue;
        }

        const auto grandparent = tree.parentOf (parent);
        vl::log::logger().info ("getEspPort: ESP32 {} parent={} grandparent={}", name, parent, grandparent);

        if (grandparent == controlParent)
        {
            if (espPorts.size() == 1)
                vl::log::logger().info ("getEspPort: only one ESP32 port found: {}, using it", name);
            else
                vl::log::logger().info ("getEspPort: matched! ESP32 port = {}", name);

            return name;
        }

        addNotTaken (notTaken, name, "grandparent " + (grandparent.empty() ? "unknown" : grandparent));
    }

    vl::log::logger().warn ("getEspPort: no ESP32 port matched CDC parent, not taken: {}", notTaken);
    return std::nullopt;
}

std::optional<std::string> getTovikEspPort()
{
    const auto place = product::identifiedBoardPlace();

    if (! place)
    {
        vl::log::logger().warn ("getTovikEspPort: the identified device's place is not known, no ESP32 port "
                                "taken");
        return std::nullopt;
    }

    const auto espPorts = portsOf (espressifVendorId);

    if (espPorts.empty())
    {
        vl::log::logger().warn ("getTovikEspPort: no ESP32 ports found");
        return std::nullopt;
    }

    // The identified board's place is the hub its audio function is on; its module sits on the same hub.
    // A lone port is matched as well: it may be another board's.
    std::string notTaken;

    for (const auto& espPort : espPorts)
    {
        const auto name = std::string (espPort.name());
        const auto at = usb::portPathOfSerialPort (name);

        if (! at.empty() && usb::hubPortPathOf (at) == *place)
        {
            if (espPorts.size() == 1)
                vl::log::logger().info ("getTovikEspPort: only one ESP32 port: {}, using it", name);
            else
                vl::log::logger().info ("getTovikEspPort: matched ESP32 {} on Tovik audio hub", name);

            return name;
        }

        addNotTaken (notTaken, name, at.empty() ? "not placed in the USB tree" : "at " + at);
    }

    vl::log::logger().warn ("getTovikEspPort: no ESP32 port on the Tovik audio hub at {}, not taken: {}",
                            *place, notTaken);
    return std::nullopt;
}
} // namespace cdc
