// The raw descriptors of a USB device as sysfs gives them (its "descriptors" attribute): any bytes a device
// may report, read for the interface associations that make its functions.

#include "FuzzSupport.h"

#include "wrapper/linux/UsbDescriptors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using fuzzsupport::require;

namespace
{
struct Descriptor
{
    std::size_t offset;
    std::uint8_t length;
    std::uint8_t type;
};

/** Every whole descriptor from the start, up to the first that is cut off or shorter than its header. */
std::vector<Descriptor> descriptorsOf (std::span<const std::uint8_t> bytes)
{
    std::vector<Descriptor> found;
    std::size_t offset = 0;

    while (bytes.size() - offset >= 2 && bytes[offset] >= 2 && bytes[offset] <= bytes.size() - offset)
    {
        found.push_back ({ offset, bytes[offset], bytes[offset + 1] });
        offset += bytes[offset];
    }

    return found;
}

/** The associations written out plainly: those of at least 8 bytes between the first configuration
    descriptor and the next one. */
std::vector<usb::InterfaceAssociation> expected (std::span<const std::uint8_t> bytes)
{
    const auto all = descriptorsOf (bytes);
    std::vector<usb::InterfaceAssociation> result;
    std::size_t i = 0;

    while (i < all.size() && all[i].type != 0x02)
        ++i;

    for (++i; i < all.size() && all[i].type != 0x02; ++i)
        if (all[i].type == 0x0B && all[i].length >= 8)
            result.push_back ({ bytes[all[i].offset + 2], bytes[all[i].offset + 3] });

    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes (data, size);
    const auto associations = usb::interfaceAssociations (bytes);

    require (associations == expected (bytes), "the associations of the first configuration, in order");
    require (associations.size() <= size / 8, "each association stands for eight bytes of input at least");

    // What follows a second configuration is never read.
    std::vector<std::uint8_t> extended (bytes.begin(), bytes.end());
    const auto all = descriptorsOf (bytes);

    if (! all.empty() && all.back().offset + all.back().length == size)
    {
        for (const std::uint8_t b :
             { 0x09, 0x02, 0x20, 0x00, 0x01, 0x02, 0x00, 0x80, 0x32, 0x08, 0x0B, 0x07, 0x01 })
            extended.push_back (b);

        const auto configurations =
            std::count_if (all.begin(), all.end(), [] (auto& d) { return d.type == 0x02; });

        if (configurations >= 1)
            require (usb::interfaceAssociations (extended) == associations,
                     "a second configuration ends the walk");
    }

    return 0;
}
