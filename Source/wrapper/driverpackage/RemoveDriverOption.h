#pragma once

#include <string_view>

/** The uninstaller's call, "--remove-driver": the program removes what its driver step added to this PC
    and ends, with no window (windows/RemoveDriverOption_windows.cpp). */
namespace usb::driverpackage
{
/** Removes this program's driver packages from the driver store and the certificates it placed; the exit
    code, 0 once none is left. While an updater runs (it holds the one-instance lock) it keeps it all and
    gives 1, as it does when Windows keeps anything. */
int removeDriver (std::string_view applicationName);
} // namespace usb::driverpackage
