#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct udev;

namespace usb::udev
{
/** One function of a USB device: the whole device, or one interface (an association counts once) of a
    composite device. */
struct UsbFunction
{
    std::string instance;                    // device path of the device or of the function's first interface
    std::vector<std::string> interfaces;     // device paths of the interfaces that make it up
    std::optional<std::string> kernelDriver; // the first bound driver of its interfaces; usbfs counts as none
};

struct UsbDevice
{
    std::string devpath;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    int deviceClass = 0;
    std::string node; // the device node through which a program drives it, if any
    std::vector<UsbFunction> functions;

    bool isHub() const noexcept { return deviceClass == 0x09; }
};

/** The USB devices attached now, in device-path order, each with its functions. A device that cannot be
    read (gone while listed, or without a readable identity) is left out. */
std::vector<UsbDevice> scanUsbDevices (struct ::udev& context);

/** The function of the given devices that holds the interface (by its device path); empty when none. */
std::string functionHolding (const std::vector<UsbDevice>& devices, const std::string& interfaceDevpath);
} // namespace usb::udev
