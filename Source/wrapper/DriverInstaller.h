#pragma once

#include "wrapper/UsbDeviceList.h"

#include <juce_core/juce_core.h>

/** Makes a USB function drivable by a program of our own, such as the DFU tool. On Linux the "driver" is
    an access rule for udev: no kernel driver is involved, the device node just has to be ours to open. The
    rule is installed by the package's helper (Source/rulehelper), run through polkit's pkexec where this
    process may not write udev's rules itself. */
namespace usb::driver
{
/** polkit's tool that runs the helper with administrator rights; never looked for on the PATH. */
inline constexpr const char* pkexecPath = "/usr/bin/pkexec";

enum class Outcome
{
    installed,     // the function reads as drivable
    failed,        // worth another try on a later scan
    failedForGood, // another try cannot help (the rights were refused, or cannot be asked for): stop now
};

/** Installs the access rule for the function's identity and waits until the function reads as drivable.
    Logs why not; where the rights are missing for good, also the command that installs the rule by hand. */
Outcome install (const DeviceRecord& device);

/** The helper, beside the program. */
juce::File helperFile();
} // namespace usb::driver
