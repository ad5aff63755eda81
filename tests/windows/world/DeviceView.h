#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The device tree as the stand-ins see it: what Wine's SetupAPI lists as present, and the values and
    properties the registry holds for a device. Independent of the program's own reading of the tree. */
namespace wineworld
{
struct Node
{
    std::string instance {};
    std::string service {};
    std::string classGuid {};
    std::string name {}; // the friendly name, else the description, as PnP names a device
    std::string portName {};
};

/** Every present device of the USB enumerator, in SetupAPI's order. */
std::vector<Node> presentUsbDevices();

/** Every device the registry knows, of any enumerator, in the registry's order. */
std::vector<Node> knownDevices();

/** The device's node as the registry holds it; none when it has no key. */
std::optional<Node> nodeOf (const std::string& instance);

/** The present serial port of that name (COM6): the node linked into the serial-port interface class. */
std::optional<Node> presentSerialPort (const std::string& portName);

/** DEVPKEY_Device_Parent and DEVPKEY_Device_Address as the registry holds them. */
std::optional<std::string> parentOf (const std::string& instance);
std::optional<std::uint32_t> addressOf (const std::string& instance);

/** The port path libusb gives the device ("1-1"): its address, its hubs' addresses up to the root hub, and
    the bus, the place of the root hub's host controller among the present host controllers, from 1. Empty
    when the chain is broken. */
std::string portPathOf (const std::string& instance);

/** The class name of a setup class GUID ("Ports"); empty for one Windows does not name. */
std::string classNameOf (const std::string& classGuid);
} // namespace wineworld
