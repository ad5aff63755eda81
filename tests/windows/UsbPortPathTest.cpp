#include "wrapper/windows/UsbPortPath.h"
#include "wrapper/UsbPlace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct ChainCase
{
    unsigned long bus;
    std::vector<unsigned long> portsUpward; // the device's port first
    const char* path;
};

// The chains of addresses that the device tree gives, from a device up to its root hub's port.
const ChainCase kChainCases[] = {
    { 1, { 3 }, "1-3" },
    { 1, { 2, 3 }, "1-3.2" },
    { 2, { 4, 1, 7 }, "2-7.1.4" },
    { 12, { 10 }, "12-10" },
    { 1, { 1, 2, 3, 4, 5, 6, 7 }, "1-7.6.5.4.3.2.1" },
    { 1, { 255 }, "1-255" },
    { 1, {}, "" },    // the root hub itself
    { 0, { 3 }, "" }, // its host controller is not listed
    { 1, { 0 }, "" }, // no port has the number 0
    { 1, { 2, 0 }, "" },
    { 1, { 256 }, "" },                    // a port number beyond a hub's
    { 1, { 1, 2, 3, 4, 5, 6, 7, 8 }, "" }, // deeper than the USB tree goes
};
} // namespace

TEST (UsbPortPath, FormedFromTheChainOfAddresses)
{
    for (const auto& c : kChainCases)
    {
        const auto path = usb::portPathFrom (c.bus, c.portsUpward);
        EXPECT_EQ (path, c.path) << c.bus << " / " << c.portsUpward.size() << " ports";
        // A path formed here is one that the shared place checks take.
        if (! path.empty())
        {
            EXPECT_TRUE (usb::isAtPlace (path, path)) << path;
        }
    }
}

// What is not a USB device, or not there, has no place; so the board's place is none either.
TEST (UsbPortPath, NoPlaceForWhatIsNoUsbDeviceHere)
{
    for (const char* instance :
         { "", "USB\\ROOT_HUB30\\4&1A2B3C4D&0&0", "USB\\VID_7B3E&PID_0507\\NOT-ATTACHED",
           "USB\\VID_303A&PID_1001&MI_00\\6&1F2E3D4C&0&0000", "FTDIBUS\\VID_0403+PID_6001+A12345\\0000",
           "HTREE\\ROOT\\0" })
    {
        EXPECT_EQ (usb::portPathOf (instance), "") << instance;
        EXPECT_EQ (usb::boardPlaceOf (instance), "") << instance;
    }
}
