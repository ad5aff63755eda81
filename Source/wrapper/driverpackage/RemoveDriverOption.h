#pragma once

#include <juce_core/juce_core.h>

/** The uninstaller's call, "--remove-driver": the program removes what its driver step added to this PC
    and ends, with no window (windows/RemoveDriverOption_windows.cpp). */
namespace usb::driverpackage
{
/** Whether the command line is exactly the option. */
bool asksToRemoveDriver (const juce::String& commandLine);

/** Removes this program's driver packages from the driver store; the exit code, 0 once none is left. An
    updater of this name that runs now keeps it all and gives 1, as does a package Windows keeps. */
int removeDriver (const juce::String& applicationName);
} // namespace usb::driverpackage
