#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace usb
{
/** An interface association: the interfaces first .. first + count - 1 make one function. */
struct InterfaceAssociation
{
    std::uint8_t first = 0;
    std::uint8_t count = 0;

    friend bool operator== (const InterfaceAssociation&, const InterfaceAssociation&) = default;
};

/** The interface associations of the first configuration in raw descriptors as the kernel exposes them
    (device descriptor, then configuration descriptors). A descriptor that runs past the end, or a length
    below two, ends the walk with what was read so far. */
std::vector<InterfaceAssociation> interfaceAssociations (std::span<const std::uint8_t> descriptors);
} // namespace usb
