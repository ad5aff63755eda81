/*
 * Checks the PowerShell commands that look up plug-and-play devices and their parents. The first
 * two tests compare the script text built by the static functions, without starting a process. The
 * last one puts a fake powershell first on the search path, calls the queries on an object, and
 * then compares the recorded command lines with scripts written out by hand.
 */
#include "wrapper/windows/PowerShellPnp.h"

#include "support/FakeTool.h"
#include "support/Files.h"

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

TEST (PowerShellPnpTest, ScriptTextOfEachQuery)
{
    using usb::PowerShellPnp;

    // Ids are written as four upper-case hex digits with leading zeros, so 0x050a has to appear as
    // PID_050A.
    EXPECT_EQ (PowerShellPnp::instanceOfUsbIdentityScript (0x7B3E, 0x050a),
               "$d = Get-PnpDevice | Where-Object { $_.InstanceId -match 'VID_7B3E.*PID_050A' }; "
               "if($d){ $d[0].InstanceId }");
    EXPECT_EQ (PowerShellPnp::parentOfScript ("USB\\VID_7B3E&PID_0503\\5&2A1B&0&1"),
               "(Get-PnpDeviceProperty -InstanceId 'USB\\VID_7B3E&PID_0503\\5&2A1B&0&1' "
               "-KeyName 'DEVPKEY_Device_Parent').Data");
    EXPECT_EQ (PowerShellPnp::instanceOfSerialPortScript ("COM3"),
               "$d = Get-PnpDevice -Class Ports -FriendlyName '*(COM3)*'; if($d){ $d[0].InstanceId }");
    // The parentheses are part of the pattern: a search for COM1 looks for (COM1) and so can't
    // match a port named (COM12).
    EXPECT_EQ (PowerShellPnp::parentOfSerialPortScript ("COM12"),
               "$d = Get-PnpDevice -Class Ports -FriendlyName '*(COM12)*'; if($d){ (Get-PnpDeviceProperty "
               "-InstanceId $d.InstanceId -KeyName 'DEVPKEY_Device_Parent').Data }");
}

TEST (PowerShellPnpTest, AQuoteInANameStaysInsideTheString)
{
    using usb::PowerShellPnp;

    // Unquoted, the name below would end the string and run a command of its own.
    const std::string name = "COM3')*'; Remove-Item C:\\x; '(";

    // Each of the three quotes in the name is doubled, which PowerShell reads as one literal quote
    // inside a single-quoted string.
    EXPECT_EQ (PowerShellPnp::instanceOfSerialPortScript (name),
               "$d = Get-PnpDevice -Class Ports -FriendlyName '*(COM3'')*''; Remove-Item C:\\x; ''()*'; "
               "if($d){ $d[0].InstanceId }");
    EXPECT_EQ (PowerShellPnp::parentOfSerialPortScript ("it's"),
               "$d = Get-PnpDevice -Class Ports -FriendlyName '*(it''s)*'; if($d){ (Get-PnpDeviceProperty "
               "-InstanceId $d.InstanceId -KeyName 'DEVPKEY_Device_Parent').Data }");
    // Quotes are doubled one by one, even when they already stand in a pair: one becomes two, and
    // two become four.
    EXPECT_EQ (PowerShellPnp::parentOfScript ("a'b''c"),
               "(Get-PnpDeviceProperty -InstanceId 'a''b''''c' -KeyName 'DEVPKEY_Device_Parent').Data");
}

TEST (PowerShellPnpTest, EachQueryIsOnePowerShellRunWithItsScript)
{
    const testsupport::TempFolder folder;
    // The answer has a blank at both ends and a CRLF, so the results below also prove that the
    // output is trimmed.
    const testsupport::FakeTool shell (folder.path(), "powershell", R"(printf ' USB\\ROOT_HUB30\\4&1 \r\n')");
    const testsupport::PathPrefix onPath (folder.path());
    // Without the changed path the queries would not reach the fake, so the test stops here.
    ASSERT_TRUE (onPath.isSet());

    const usb::PowerShellPnp pnp;
    EXPECT_EQ (pnp.parentOf ("USB\\X"), "USB\\ROOT_HUB30\\4&1");
    EXPECT_EQ (pnp.instanceOfUsbIdentity (0x303A, 0x1001), "USB\\ROOT_HUB30\\4&1");
    EXPECT_EQ (pnp.instanceOfSerialPort ("COM4"), "USB\\ROOT_HUB30\\4&1");
    EXPECT_EQ (pnp.parentOfSerialPort ("COM4"), "USB\\ROOT_HUB30\\4&1");

    // The scripts as written out for each query, not as the product builds them.
    const auto run = [&] (std::string script) { return Lines { shell.path().string(), "-Command", script }; };
    // Comparing the whole list also fixes the order and the number of runs: four queries, four
    // processes.
    EXPECT_EQ (
        shell.runs(),
        (std::vector<Lines> {
            run ("(Get-PnpDeviceProperty -InstanceId 'USB\\X' -KeyName 'DEVPKEY_Device_Parent').Data"),
            run ("$d = Get-PnpDevice | Where-Object { $_.InstanceId -match 'VID_303A.*PID_1001' }; "
                 "if($d){ $d[0].InstanceId }"),
            run ("$d = Get-PnpDevice -Class Ports -FriendlyName '*(COM4)*'; if($d){ $d[0].InstanceId }"),
            run ("$d = Get-PnpDevice -Class Ports -FriendlyName '*(COM4)*'; if($d){ (Get-PnpDeviceProperty "
                 "-InstanceId $d.InstanceId -KeyName 'DEVPKEY_Device_Parent').Data }") }));
}
