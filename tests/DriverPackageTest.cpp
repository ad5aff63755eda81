#include "wrapper/driverpackage/DriverPackage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace
{
// A Sentrox's two DFU identities under the maker's vendor ID.
constexpr std::uint16_t maker = 0x7B3E;
constexpr std::array<std::uint16_t, 2> sentroxDfuPids { 0x0502, 0x0504 };

bool hasLine (const std::string& text, const std::string& line)
{
    return text.find ("\r\n" + line + "\r\n") != std::string::npos;
}
} // namespace

// What Windows needs of the package: WinUSB's sections taken from its own winusb.inf, a device interface
// GUID, a catalog, and one hardware ID line for each identity, every line ending in CR LF.
TEST (DriverPackageTest, TheInfTakesWinUsbFromWindowsAndNamesItsCatalogAndEachIdentity)
{
    const auto inf = usb::driverpackage::infText (maker, sentroxDfuPids);

    for (const auto* line :
         { "Signature = \"$Windows NT$\"", "Class = USBDevice",
           "ClassGUID = {88BAE032-5A81-49f0-BC3D-A4FF138216D6}", "CatalogFile = sentrox-dfu.cat",
           "%Device% = Install, USB\\VID_7B3E&PID_0502", "%Device% = Install, USB\\VID_7B3E&PID_0504",
           "[Install]", "Include = winusb.inf", "Needs = WINUSB.NT", "[Install.Services]",
           "Needs = WINUSB.NT.Services", "[Install.HW]" })
        EXPECT_TRUE (hasLine (inf, line)) << line;

    EXPECT_NE (inf.find ("HKR,,DeviceInterfaceGUIDs,0x10000,\"{"), std::string::npos);
    EXPECT_EQ (std::string (usb::driverpackage::catalogName), "sentrox-dfu.cat");

    for (std::size_t at = inf.find ('\n'); at != std::string::npos; at = inf.find ('\n', at + 1))
        ASSERT_EQ (inf[at - 1], '\r') << "a bare LF at " << at;
}

// The store holds other makers' packages too: only this program's count, and only for what they name.
TEST (DriverPackageTest, APackageBindsOnlyTheIdentitiesItNamesAndOnlyWhenItIsOurs)
{
    const std::array<std::uint16_t, 1> one { 0x0504 };
    const auto inf = usb::driverpackage::infText (maker, one);

    EXPECT_TRUE (usb::driverpackage::isOurs (inf));
    EXPECT_TRUE (usb::driverpackage::binds (inf, maker, 0x0504));
    EXPECT_FALSE (usb::driverpackage::binds (inf, maker, 0x0502));
    EXPECT_FALSE (usb::driverpackage::binds (inf, 0x303A, 0x0504));

    // Another maker's INF for the same identity, and ours with the identity only in a comment.
    const std::string foreign =
        "; A WinUSB package\r\n[Devices.NTamd64]\r\n%Device% = Install, USB\\VID_7B3E&PID_0504\r\n";
    EXPECT_FALSE (usb::driverpackage::isOurs (foreign));
    EXPECT_FALSE (usb::driverpackage::binds (foreign, maker, 0x0504));

    const std::array<std::uint16_t, 0> none {};
    const auto commented =
        usb::driverpackage::infText (maker, none) + "; %Device% = Install, USB\\VID_7B3E&PID_0504\r\n";
    EXPECT_FALSE (usb::driverpackage::binds (commented, maker, 0x0504));
}
