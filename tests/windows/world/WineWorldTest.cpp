/*
 * Switches the simulated world from state to state and reads it back through four views: SetupAPI
 * directly, the program's serial port list, its USB device list and its PnP queries. Each check
 * follows a call of enter, which applies a state for the board sentrox-30, and depends on what
 * that call left. The world is the machine's registry, so the tests share it, and none can assume
 * a state before its first enter.
 */
#include "WineWorld.h"

#include "vl/serial/Port.h"
#include "wrapper/UsbDeviceList.h"
#include "wrapper/windows/PowerShellPnp.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <setupapi.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

// The simulated world as Wine's SetupAPI and the program's own device list, serial ports and PnP queries
// (through the PowerShell stand-in, installed over Wine's by the test's script) see it, in each state and
// after each switch. The expected devices are written out here from the world's layout, not taken from the
// library that writes it.

namespace
{
using wineworld::State;

// In capitals, as listedUsbDevices returns them. The root hub is in all three sets; the host
// controller is in none, because it belongs to the PCI enumerator and the list asks for USB only.
const std::set<std::string> runningDevices {
    "USB\\ROOT_HUB30\\4&2D6F5E0A&0&0",           "USB\\VID_05E3&PID_0608\\5&1F2E3D4C&0&1",
    "USB\\VID_7B3E&PID_0503\\6&2A3B4C5D&0&1",    "USB\\VID_7B3E&PID_0507\\6&2A3B4C5D&0&2",
    "USB\\VID_303A&PID_1001\\F4:12:FA:00:00:01", "USB\\VID_303A&PID_1001&MI_00\\7&3B4C5D6E&0&0000",
};
const std::set<std::string> dfuModeDevices {
    "USB\\ROOT_HUB30\\4&2D6F5E0A&0&0",
    "USB\\VID_7B3E&PID_0504\\205E37A84B31",
};
const std::set<std::string> goneDevices { "USB\\ROOT_HUB30\\4&2D6F5E0A&0&0" };

std::string upper (std::string text)
{
    // toupper takes an int that must fit an unsigned char, so a negative char must not reach it as
    // it is.
    std::transform (text.begin(), text.end(), text.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::toupper (c)); });
    return text;
}

/** What SetupAPI lists as present on the USB enumerator, as instance identifiers in capitals. */
std::set<std::string> listedUsbDevices()
{
    std::set<std::string> listed;
    // Present devices of all setup classes, limited to the USB enumerator. On failure the empty
    // set returned below matches no expected set, since each holds at least the root hub.
    const auto set = ::SetupDiGetClassDevsW (nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);

    if (set == INVALID_HANDLE_VALUE)
        return listed;

    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof (device);

    for (DWORD index = 0; ::SetupDiEnumDeviceInfo (set, index, &device); ++index)
    {
        // Zeroed, and one byte less than its size is offered to the call, so the text always ends
        // in a zero.
        char id[512] {};

        if (::SetupDiGetDeviceInstanceIdA (set, &device, id, sizeof (id) - 1, nullptr))
            listed.insert (upper (id));
    }

    ::SetupDiDestroyDeviceInfoList (set);
    return listed;
}

// A failed ASSERT leaves only this function, not the test that called it; the checks there then
// run against whatever state was left.
void enter (State state)
{
    const auto board = wineworld::boardNamed ("sentrox-30");
    ASSERT_TRUE (board);
    ASSERT_EQ (wineworld::apply (state, *board), "");
}

struct StateCase
{
    State state;
    const std::set<std::string>* devices;
};

const StateCase kStates[] = {
    { State::running, &runningDevices },
    { State::dfuMode, &dfuModeDevices },
    { State::gone, &goneDevices },
};
} // namespace

// All nine pairs of states, a state to itself included. Leftovers of the first state would show as
// extra entries, keys lost in the switch as missing ones.
TEST (WineWorld, EachStateListsExactlyItsDevicesAfterAnyOther)
{
    for (const auto& from : kStates)
    {
        for (const auto& to : kStates)
        {
            enter (from.state);
            enter (to.state);
            EXPECT_EQ (listedUsbDevices(), *to.devices)
                << static_cast<int> (from.state) << " -> " << static_cast<int> (to.state);
            // Once more changes nothing.
            enter (to.state);
            EXPECT_EQ (listedUsbDevices(), *to.devices);
        }
    }
}

TEST (WineWorld, TheProgramsSerialPortsAreTheBoardsWhileItRuns)
{
    enter (State::running);
    auto ports = vl::serial::Port::list();
    // Sorted by name, so that the checks by index do not depend on the order in which the ports
    // were found.
    std::sort (ports.begin(), ports.end(), [] (const auto& a, const auto& b) { return a.name() < b.name(); });
    ASSERT_EQ (ports.size(), 2u);
    EXPECT_EQ (ports[0].name(), "COM5");
    EXPECT_EQ (ports[0].description(), "USB Serial Device");
    EXPECT_EQ (ports[0].vendorId(), 0x7B3Eu);
    EXPECT_EQ (ports[0].productId(), 0x0507u);
    EXPECT_EQ (ports[1].name(), "COM6");
    EXPECT_EQ (ports[1].vendorId(), 0x303Au);
    EXPECT_EQ (ports[1].productId(), 0x1001u);

    // A filter with only a vendor matches any product: of the two ports, the module's.
    EXPECT_EQ (vl::serial::Port::list ({ .vendorId = 0x303A, .productId = std::nullopt }).size(), 1u);

    enter (State::dfuMode);
    EXPECT_TRUE (vl::serial::Port::list().empty());
    enter (State::gone);
    EXPECT_TRUE (vl::serial::Port::list().empty());
}

TEST (WineWorld, TheProgramsDeviceListHasTheFunctionsWithTheirDrivers)
{
    enter (State::running);
    std::set<std::string> running;

    for (const auto& record : usb::listDevices())
        running.insert (fmt::format ("{:04X}:{:04X} {} {}", record.vid, record.pid,
                                     record.driver.value_or ("-"), upper (record.instance)));

    // The hub and the module's composite parent are not expected here, though SetupAPI lists both;
    // the function MI_00 stands for the module.
    EXPECT_EQ (running, (std::set<std::string> {
                            "7B3E:0503 usbaudio USB\\VID_7B3E&PID_0503\\6&2A3B4C5D&0&1",
                            "7B3E:0507 usbser USB\\VID_7B3E&PID_0507\\6&2A3B4C5D&0&2",
                            "303A:1001 usbser USB\\VID_303A&PID_1001&MI_00\\7&3B4C5D6E&0&0000",
                        }));

    enter (State::dfuMode);
    const auto records = usb::listDevices();
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records[0].vid, 0x7B3E);
    EXPECT_EQ (records[0].pid, 0x0504);
    EXPECT_EQ (records[0].driver, std::optional<std::string> ("WinUSB"));

    enter (State::gone);
    EXPECT_TRUE (usb::listDevices().empty());
}

TEST (WineWorld, TheProgramsPnpQueriesAreAnsweredFromTheWorld)
{
    // One object serves both states, so an answer remembered from the first would fail the checks
    // after the switch.
    const usb::PowerShellPnp queries;
    const std::string audio = "USB\\VID_7B3E&PID_0503\\6&2A3B4C5D&0&1";
    const std::string hub = "USB\\VID_05E3&PID_0608\\5&1F2E3D4C&0&1";

    enter (State::running);
    EXPECT_EQ (queries.instanceOfUsbIdentity (0x7B3E, 0x0503), audio);
    EXPECT_EQ (queries.parentOf (audio), hub);
    EXPECT_EQ (queries.parentOf (hub), "USB\\ROOT_HUB30\\4&2D6F5E0A&0&0");
    EXPECT_EQ (queries.instanceOfSerialPort ("COM5"), "USB\\VID_7B3E&PID_0507\\6&2A3B4C5D&0&2");
    EXPECT_EQ (queries.parentOfSerialPort ("COM5"), hub);
    EXPECT_EQ (queries.instanceOfSerialPort ("COM6"), "USB\\VID_303A&PID_1001&MI_00\\7&3B4C5D6E&0&0000");
    EXPECT_EQ (queries.parentOfSerialPort ("COM6"), "USB\\VID_303A&PID_1001\\F4:12:FA:00:00:01");
    // A name that only begins like a port's is none.
    EXPECT_EQ (queries.instanceOfSerialPort ("COM"), "");

    enter (State::dfuMode);
    EXPECT_EQ (queries.instanceOfUsbIdentity (0x7B3E, 0x0503), "");
    EXPECT_EQ (queries.instanceOfUsbIdentity (0x7B3E, 0x0504), "USB\\VID_7B3E&PID_0504\\205E37A84B31");
    // PowerShell's error about a device that has gone is no parent.
    EXPECT_EQ (queries.parentOf (audio), "");
}
