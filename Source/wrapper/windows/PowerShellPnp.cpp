/*
 * Answers questions about Windows' device tree by building a short PowerShell script and returning
 * what it prints. Each query passes its arguments to the matching script builder, then hands the
 * script to ask(). The builders run nothing themselves, so a script can be inspected without
 * starting PowerShell.
 */
#include "wrapper/windows/PowerShellPnp.h"
#include "wrapper/Subprocess.h"

#include <fmt/format.h>

namespace usb
{
namespace
{
std::string ask (const juce::String& script)
{
    return runPowerShell (script).toStdString();
}
} // namespace

// Doubling keeps a quote in the text from ending the literal early: a'b becomes a''b.
juce::String PowerShellPnp::quotedText (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str()).replace ("'", "''");
}

juce::String PowerShellPnp::instanceOfUsbIdentityScript (std::uint16_t vid, std::uint16_t pid)
{
    // -match takes a regular expression, so the digits are padded to four: 0x483 gives VID_0483.
    // Of several matches the first is taken; none prints nothing.
    return "$d = Get-PnpDevice | Where-Object { $_.InstanceId -match 'VID_" +
           juce::String (fmt::format ("{:04X}", vid)) + ".*PID_" +
           juce::String (fmt::format ("{:04X}", pid)) + "' }; if($d){ $d[0].InstanceId }";
}

juce::String PowerShellPnp::parentOfScript (const std::string& instance)
{
    return "(Get-PnpDeviceProperty -InstanceId '" + quotedText (instance) +
           "' -KeyName 'DEVPKEY_Device_Parent').Data";
}

juce::String PowerShellPnp::instanceOfSerialPortScript (const std::string& portName)
{
    // The parentheses keep COM1 from also matching COM10.
    return "$d = Get-PnpDevice -Class Ports -FriendlyName '*(" + quotedText (portName) +
           ")*'; if($d){ $d[0].InstanceId }";
}

juce::String PowerShellPnp::parentOfSerialPortScript (const std::string& portName)
{
    // Port and parent are looked up in one script, sparing a second PowerShell start.
    return "$d = Get-PnpDevice -Class Ports -FriendlyName '*(" + quotedText (portName) +
           ")*'; if($d){ (Get-PnpDeviceProperty -InstanceId $d.InstanceId" +
           " -KeyName 'DEVPKEY_Device_Parent').Data }";
}

std::string PowerShellPnp::instanceOfUsbIdentity (std::uint16_t vid, std::uint16_t pid) const
{
    return ask (instanceOfUsbIdentityScript (vid, pid));
}

std::string PowerShellPnp::parentOf (const std::string& instance) const
{
    return ask (parentOfScript (instance));
}

std::string PowerShellPnp::instanceOfSerialPort (const std::string& portName) const
{
    return ask (instanceOfSerialPortScript (portName));
}

std::string PowerShellPnp::parentOfSerialPort (const std::string& portName) const
{
    return ask (parentOfSerialPortScript (portName));
}
} // namespace usb
