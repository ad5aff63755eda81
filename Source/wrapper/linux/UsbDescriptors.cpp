/*
 * Steps through the descriptors by their leading length byte and collects the association entries
 * that lie between the first configuration descriptor and the second.
 */
#include "wrapper/linux/UsbDescriptors.h"

namespace usb
{
namespace
{
constexpr std::uint8_t configurationType = 0x02;
constexpr std::uint8_t associationType = 0x0B;
constexpr std::size_t associationLength = 8;
} // namespace

std::vector<InterfaceAssociation> interfaceAssociations (std::span<const std::uint8_t> descriptors)
{
    std::vector<InterfaceAssociation> result;
    int configurationsSeen = 0;

    for (std::size_t at = 0; at + 2 <= descriptors.size();)
    {
        const std::size_t length = descriptors[at];
        const auto type = descriptors[at + 1];

        if (length < 2 || at + length > descriptors.size())
            break;

        if (type == configurationType && ++configurationsSeen > 1)
            break;

        // Bytes 2 and 3 hold the first interface and the count: 08 0B 02 02 ... gives { 2, 2 },
        // interfaces 2 and 3.
        if (type == associationType && configurationsSeen == 1 && length >= associationLength)
            result.push_back ({ descriptors[at + 2], descriptors[at + 3] });

        at += length;
    }

    return result;
}
} // namespace usb
