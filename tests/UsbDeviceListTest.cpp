#include "wrapper/UsbDeviceList.h"
#include "wrapper/linux/UdevPnp.h"

#include "simulator/UsbWorld.h"
#include "support/Files.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <filesystem>

namespace
{
struct Row
{
    std::uint16_t vid, pid;
    std::optional<std::string> driver;
    std::string instance;

    friend bool operator== (const Row&, const Row&) = default;
    friend std::ostream& operator<< (std::ostream& out, const Row& row)
    {
        return out << std::hex << row.vid << ":" << row.pid << " " << row.driver.value_or ("(none)") << " "
                   << row.instance;
    }
};

std::vector<Row> listed()
{
    std::vector<Row> rows;

    for (const auto& record : usb::listDevices())
        rows.push_back ({ record.vid, record.pid, record.driver, record.instance });

    return rows;
}
} // namespace

TEST (UsbDeviceListTest, OneRecordPerFunctionHubsLeftOutInDevicePathOrder)
{
    sim::UsbWorld world;
    const auto board = world.sentrox30();
    const auto& [audio, control, esp] = std::tie (board.devices[0], board.devices[1], board.devices[2]);

    // The audio association and the serial association count once; the control port (class 02) is one
    // function however many interfaces it has; the module's JTAG interface has no kernel driver and reads as
    // drivable, since this process may open the device.
    EXPECT_EQ (listed(), (std::vector<Row> { { 0x7B3E, 0x0503, "snd-usb-audio", audio + "/1-1.1:1.0" },
                                             { 0x7B3E, 0x0503, "usbhid", audio + "/1-1.1:1.3" },
                                             { 0x7B3E, 0x0507, "cdc_acm", control },
                                             { 0x303A, 0x1001, "cdc_acm", esp + "/1-1.3:1.0" },
                                             { 0x303A, 0x1001, "WinUSB", esp + "/1-1.3:1.2" } }));
    EXPECT_EQ (usb::listDevices()[2].devicePath, control);
}

TEST (UsbDeviceListTest, ADfuDeviceIsDrivableOnlyWhenItsNodeOpens)
{
    sim::UsbWorld world;
    const auto drivable = world.dfuMode (1, 0x0504, true);
    const auto locked = world.dfuMode (2, 0x0502, false);

    EXPECT_EQ (listed(), (std::vector<Row> { { 0x7B3E, 0x0504, "WinUSB", drivable.devices[0] },
                                             { 0x7B3E, 0x0502, std::nullopt, locked.devices[0] } }));

    // Once the node is ours to open (an access rule took effect), the same function reads as drivable.
    const auto node = world.nodeFile (locked.dfuNode);
    std::filesystem::create_directories (node.parent_path());
    testsupport::writeFile (node, "");
    EXPECT_EQ (listed()[1].driver, "WinUSB");
}

TEST (UsbDeviceListTest, ARemovedBoardLeavesNothingBehindAndItsPathCanBeUsedAgain)
{
    sim::UsbWorld world;
    const auto board = world.sentrox30();

    // A device taken away leaves its bus and class links behind for a while: they are passed over.
    umockdev_testbed_remove_device (world.testbed(), ("/sys" + board.devices[2]).c_str());
    EXPECT_EQ (listed().size(), 3u);
    EXPECT_EQ (usb::UdevPnp().instanceOfSerialPort (board.espPort), "");
    EXPECT_EQ (usb::UdevPnp().parentOfSerialPort (board.controlPort), board.hub);

    world.remove (board.hub);
    EXPECT_TRUE (usb::listDevices().empty());

    // The board comes back at the same place in DFU mode, as it does after the DFU command.
    world.dfuMode (1, 0x0504, true);
    EXPECT_EQ (listed(), (std::vector<Row> { { 0x7B3E, 0x0504, "WinUSB", world.rootHub() + "/1-1" } }));
}

TEST (UsbDeviceListTest, TreeQueriesPlaceFunctionsOneLevelBelowTheirDevice)
{
    sim::UsbWorld world;
    const auto board = world.sentrox30();
    const auto& [audio, control, esp] = std::tie (board.devices[0], board.devices[1], board.devices[2]);
    const usb::UdevPnp pnp;

    EXPECT_EQ (pnp.instanceOfUsbIdentity (0x7B3E, 0x0503), audio);
    EXPECT_EQ (pnp.parentOf (audio), board.hub);

    // The control port's device is its own function: its parent is the hub.
    EXPECT_EQ (pnp.instanceOfSerialPort (board.controlPort), control);
    EXPECT_EQ (pnp.parentOfSerialPort (board.controlPort), board.hub);

    // The module's port is an interface of a composite device: the hub is its grandparent.
    EXPECT_EQ (pnp.instanceOfSerialPort (board.espPort), esp + "/1-1.3:1.0");
    EXPECT_EQ (pnp.instanceOfSerialPort ("ttyACM1"), esp + "/1-1.3:1.0");
    EXPECT_EQ (pnp.parentOfSerialPort (board.espPort), esp);
    EXPECT_EQ (pnp.parentOf (esp), board.hub);

    for (const auto& unknown :
         { pnp.instanceOfUsbIdentity (0x7B3E, 0x0504), pnp.instanceOfSerialPort ("/dev/ttyACM7"),
           pnp.instanceOfSerialPort (""), pnp.parentOfSerialPort ("COM3"), pnp.parentOf ("/devices/nowhere"),
           pnp.parentOf ("") })
        EXPECT_EQ (unknown, "");
}
