#pragma once

#include "ProductConfig.h"
#include "wrapper/UsbDeviceList.h"

#include <string>

/** Makes a USB function drivable by a program of our own, such as the DFU tool. On Windows that is WinUSB
    through a driver package of the program's own in the driver store (windows/DriverInstaller_windows.cpp).
    On Linux the "driver" is an access rule for udev (linux/DriverInstaller_linux.cpp): no kernel driver is
    involved, the device node just has to be ours to open. */
namespace usb::driver
{
enum class Outcome
{
    installed,     // the function reads as drivable
    failed,        // worth another try on a later scan
    failedForGood, // another try cannot help (the rights were refused, or cannot be asked for): stop now
};

/** What the log calls what is installed: the Linux program installs no driver of Windows' own. */
struct Wording
{
    const char* alreadyDrivable;    // of one device that needs nothing more
    const char* allAlreadyDrivable; // of all of them
    const char* installing;         // what is installed, inside a sentence
    const char* whatIsInstalled;    // the same at the start of one
};

#if defined(_WIN32)
inline constexpr Wording wording { "already has WinUSB driver", "already have WinUSB driver", "WinUSB driver",
                                   "WinUSB driver" };
#else
inline constexpr Wording wording { "can already be opened", "can already be opened", "its access rule",
                                   "Access rule" };
#endif

/** Installs the access rule for the function's identity and waits until the function reads as drivable.
    Logs why not; where the rights are missing for good, also the command that installs the rule by hand.
    Where only the user can mend it (no rule would help this session), the advice, when given, says how. */
Outcome install (const DeviceRecord& device, std::string* advice = nullptr);

/** Makes sure, before anything is written to the board, that its DFU device will be drivable once it
    appears: the driver package in the store, or the rights to open it (asked for now where this user
    lacks them). False when that cannot be; logs why, and the advice, when given, says it for the user. */
bool prepare (ProductConfig::UsbId dfuIdentity, std::string* advice = nullptr);
} // namespace usb::driver
