#pragma once

#include <string>
#include <string_view>

/** Where USB devices are plugged in, as port paths: the bus, a dash, then the port on each hub down from the
    computer's own, joined by dots ("1-3", "1-3.2"). It is the form the kernel names USB devices by and the
    one dfu-util's --path takes (a Windows build forms it from the PnP tree: each device's port on its parent
    hub, DEVPKEY_Device_Address, up to the root hub). A place outlasts the identities of what sits there: a
    board that restarts into DFU mode and back comes up at the same place, under new device instances. */
namespace usb
{
/** The port path of a USB device of the device list (its devicePath); empty for the computer's own root hub
    or a path that names no USB device. */
std::string portPathOf (const std::string& devicePath);

/** The place of the board that shows this USB device: the hub it is on, as a board's internal hub carries
    all its running functions, unless that is the computer's own root hub; then the device itself, as a
    board in DFU mode may show its DFU-mode device alone on the port its cable goes into. Empty when the path
    names no USB device. */
std::string boardPlaceOf (const std::string& devicePath);

/** The port path of the USB device that carries the serial port of this name, read through the tree queries
    (PnpQueries.h); empty when the tree cannot place it. */
std::string portPathOfSerialPort (const std::string& portName);

/** The port path of the hub a device at this port path is plugged into; empty for a port of the computer's
    own root hub. */
inline std::string_view hubPortPathOf (std::string_view portPath)
{
    const auto dot = portPath.rfind ('.');
    return dot == std::string_view::npos ? std::string_view() : portPath.substr (0, dot);
}

/** Whether the port path lies at the place: the place itself ("1-3"), or a port of a hub below it ("1-3.2"),
    but not a port that only begins with the same digits ("1-30"). */
inline bool isAtPlace (std::string_view portPath, std::string_view place)
{
    return ! place.empty() && portPath.starts_with (place) &&
           (portPath.size() == place.size() || portPath[place.size()] == '.');
}
} // namespace usb
