#pragma once

#include "wrapper/UsbDeviceList.h"

#include <juce_core/juce_core.h>

/** Makes a USB function drivable by a program of our own, such as the DFU tool. On Linux the "driver" is
    an access rule for udev: no kernel driver is involved, the device node just has to be ours to open. */
namespace usb::driver
{
/** Where udev reads the rules that an administrator adds. */
inline constexpr const char* udevRulesDirectory = "/etc/udev/rules.d";

/** Writes the driver files for the function into the folder under the given file name. Logs why not. */
bool prepare (const DeviceRecord& device, const juce::File& folder, const juce::String& fileName);

/** Installs what prepare wrote, and succeeds once the function reads as drivable. Logs why not: without
    administrator rights the rule cannot be installed. */
bool install (const DeviceRecord& device, const juce::File& folder, const juce::String& fileName);

/** The rules directory in use: udevRulesDirectory unless a test has pointed it elsewhere. */
juce::File rulesDirectory();

/** Tests only: installs into this folder instead; an empty File puts udev's own back. */
void overrideRulesDirectoryForTests (const juce::File& folder);
} // namespace usb::driver
