/*
 * Feeds hand-built descriptor bytes to usb::interfaceAssociations and compares the associations it
 * returns with the expected ones. The blocks below are joined in a different order for each row of
 * one table, so a new layout needs only a new row.
 */
#include "wrapper/linux/UsbDescriptors.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<std::uint8_t>;
using Associations = std::vector<usb::InterfaceAssociation>;

namespace
{
const Bytes device { 0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x3A,
                     0x30, 0x01, 0x10, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01 };
const Bytes configuration { 0x09, 0x02, 0x4B, 0x00, 0x03, 0x01, 0x00, 0x80, 0xFA };
const Bytes serialAssociation { 0x08, 0x0B, 0x00, 0x02, 0x02, 0x02, 0x00, 0x00 };
const Bytes audioAssociation { 0x08, 0x0B, 0x02, 0x03, 0x01, 0x00, 0x20, 0x00 };
const Bytes interface {
    0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x00, 0x00
};

// Appends the blocks in the order given, with nothing between them. The order matters: a block
// placed before or after a configuration changes what the test expects.
Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes result;
    for (const auto& part : parts)
        result.insert (result.end(), part.begin(), part.end());
    return result;
}
} // namespace

TEST (UsbDescriptorsTest, AssociationsOfTheFirstConfiguration)
{
    // The rows with damaged input expect whatever was read before the damage. The cut-short block
    // follows a whole association, so { 0, 2 } survives; the zero-length block comes before the
    // association, so the result is empty.
    const struct
    {
        const char* what;
        Bytes bytes;
        Associations expected;
    } cases[] = {
        { "none", join ({ device, configuration, interface, interface }), {} },
        { "two",
          join ({ device, configuration, serialAssociation, interface, audioAssociation, interface }),
          { { 0, 2 }, { 2, 3 } } },
        { "second configuration ignored",
          join ({ device, configuration, serialAssociation, configuration, audioAssociation }),
          { { 0, 2 } } },
        { "before any configuration ignored", join ({ device, audioAssociation, configuration }), {} },
        { "cut short",
          join ({ device, configuration, serialAssociation, { 0x08, 0x0B, 0x02 } }),
          { { 0, 2 } } },
        { "zero length stops", join ({ device, configuration, { 0x00, 0x0B }, serialAssociation }), {} },
        { "empty", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (usb::interfaceAssociations (c.bytes), c.expected) << c.what;
}
