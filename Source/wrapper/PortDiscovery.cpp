#include "wrapper/PortDiscovery.h"
#include "Product.h"
#include "wrapper/PnpQueries.h"
#include "wrapper/UsbDriverWrapper.h"

#include "vl/log/Logger.h"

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

        if (ports.empty())
            continue;

        auto port = pickByAnchorHub (ports);
        vl::log::logger().info ("found CDC device: {} ({}) [PID=0x{:04X}]", port->name(), port->description(),
                                pid);
        return port;
    }

    auto ports = portsOf (ProductConfig::makerVendorId);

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

    const auto first = std::string (espPorts.front().name());

    if (espPorts.size() == 1)
    {
        vl::log::logger().info ("getEspPort: only one ESP32 port found: {}, using it", first);
        return first;
    }

    const auto& tree = usb::pnp();
    const auto controlParent = tree.parentOfSerialPort (controlPort);

    if (controlParent.empty())
    {
        vl::log::logger().warn ("getEspPort: failed to get USB parent for {}, fallback", controlPort);
        return first;
    }

    vl::log::logger().info ("getEspPort: CDC {} parent = {}", controlPort, controlParent);

    // The module's port is a function of the module, so the module's parent is the control port's hub.
    for (const auto& espPort : espPorts)
    {
        const auto name = std::string (espPort.name());
        const auto parent = tree.parentOfSerialPort (name);

        if (parent.empty())
            continue;

        const auto grandparent = tree.parentOf (parent);
        vl::log::logger().info ("getEspPort: ESP32 {} parent={} grandparent={}", name, parent, grandparent);

        if (grandparent == controlParent)
        {
            vl::log::logger().info ("getEspPort: matched! ESP32 port = {}", name);
            return name;
        }
    }

    vl::log::logger().warn ("getEspPort: no ESP32 port matched CDC parent, fallback to first");
    return first;
}

std::optional<std::string> getTovikEspPort()
{
    const auto espPorts = portsOf (espressifVendorId);

    if (espPorts.empty())
    {
        vl::log::logger().warn ("getTovikEspPort: no ESP32 ports found; esptool will auto-detect");
        return std::nullopt;
    }

    const auto first = std::string (espPorts.front().name());

    if (espPorts.size() == 1)
    {
        vl::log::logger().info ("getTovikEspPort: only one ESP32 port: {}, using it", first);
        return first;
    }

    const auto hub = usb::getTovikAudioHubId();

    if (! hub)
    {
        vl::log::logger().warn ("getTovikEspPort: Tovik audio hub not found, fallback to first");
        return first;
    }

    for (const auto& espPort : espPorts)
    {
        const auto name = std::string (espPort.name());

        if (usb::isPortUnderHub (name, *hub))
        {
            vl::log::logger().info ("getTovikEspPort: matched ESP32 {} on Tovik audio hub", name);
            return name;
        }
    }

    vl::log::logger().warn ("getTovikEspPort: no ESP32 matched Tovik audio hub, fallback to first");
    return first;
}
} // namespace cdc
