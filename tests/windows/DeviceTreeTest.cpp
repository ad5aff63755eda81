/*
 * Checks what usbIdentityIn reads from a device instance identifier, by running a table of texts
 * with their expected vendor and product ids through it.
 */
#include "vl/windows/DeviceTree.h"

#include <gtest/gtest.h>

namespace
{
struct IdentityCase
{
    const char* instanceId;
    // Empty where the text must yield none, as for "PID_05", which is two digits short, or
    // "VID_7B3G", whose last digit is not hex.
    std::optional<vl::windows::UsbIdentity> identity;
};

// Instance identifiers as Windows writes them: a device, a function of a composite one, another bus's.
const IdentityCase kIdentityCases[] = {
    { "USB\\VID_7B3E&PID_0507\\5&2A1B3C4D&0&2", vl::windows::UsbIdentity { 0x7B3E, 0x0507 } },
    { "USB\\VID_303A&PID_1001&MI_00\\6&1F2E3D4C&0&0000", vl::windows::UsbIdentity { 0x303A, 0x1001 } },
    { "usb\\vid_7b3e&pid_df11\\0123456789", vl::windows::UsbIdentity { 0x7B3E, 0xDF11 } },
    { "USB\\ROOT_HUB30\\4&1A2B3C4D&0&0", std::nullopt },
    { "FTDIBUS\\VID_0403+PID_6001+A12345\\0000", std::nullopt },
    { "USB\\VID_7B3E&PID_05\\1", std::nullopt },
    { "USB\\VID_7B3G&PID_0507\\1", std::nullopt },
    { "USB\\", std::nullopt },
};
} // namespace

TEST (DeviceTree, UsbIdentityOfAnInstanceIdentifier)
{
    for (const auto& c : kIdentityCases)
    {
        const auto identity = vl::windows::usbIdentityIn (c.instanceId);
        // An ASSERT, since the lines below dereference c.identity and may do so only when both
        // sides agree.
        ASSERT_EQ (identity.has_value(), c.identity.has_value()) << c.instanceId;

        if (identity)
        {
            EXPECT_EQ (identity->vendorId, c.identity->vendorId) << c.instanceId;
            EXPECT_EQ (identity->productId, c.identity->productId) << c.instanceId;
        }
    }
}
