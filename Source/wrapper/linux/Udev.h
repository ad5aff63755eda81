#pragma once

#include <libudev.h>

#include <memory>
#include <optional>
#include <string>

// Owning handles and small readers over libudev, for the layers that read the USB tree.
namespace usb::udev
{
struct Unref
{
    void operator() (struct ::udev* context) const noexcept { udev_unref (context); }
    void operator() (udev_device* device) const noexcept { udev_device_unref (device); }
    void operator() (udev_enumerate* enumeration) const noexcept { udev_enumerate_unref (enumeration); }
};

using Context = std::unique_ptr<struct ::udev, Unref>;
using Device = std::unique_ptr<udev_device, Unref>;
using Enumeration = std::unique_ptr<udev_enumerate, Unref>;

/** Every instance identifier is a device path below this root. */
inline constexpr const char* sysRoot = "/sys";

/** A device by its device path ("/devices/..."); empty when it cannot be read. */
inline Device fromDevpath (struct ::udev& context, const std::string& devpath)
{
    if (devpath.empty() || devpath.front() != '/')
        return {};

    return Device (udev_device_new_from_syspath (&context, (sysRoot + devpath).c_str()));
}

inline std::string devpathOf (udev_device* device)
{
    const char* path = device != nullptr ? udev_device_get_devpath (device) : nullptr;
    return path != nullptr ? path : "";
}

/** A text attribute, trimmed of white space; empty when missing. */
inline std::optional<std::string> attribute (udev_device& device, const char* name)
{
    const char* value = udev_device_get_sysattr_value (&device, name);

    if (value == nullptr)
        return std::nullopt;

    std::string text (value);
    const auto first = text.find_first_not_of (" \t\r\n");

    if (first == std::string::npos)
        return std::string();

    return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
}
} // namespace usb::udev
