#include "Product.h"
#include "wrapper/DriverInstaller.h"
#include "wrapper/driverpackage/DriverStore.h"

#include "vl/Clock.h"
#include "vl/log/Logger.h"
#include "vl/windows/ErrorText.h"

#include <fmt/format.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <newdev.h>

#include <algorithm>

// WinUSB ships with Windows; what a device needs is a driver package that names its identity: an INF of
// the program's own over Windows' winusb.inf, with a catalog signed on this PC (driverpackage/). Once the
// package is in the driver store, Windows binds it to the device as it appears; a device that came first
// is given it here.
namespace usb::driver
{
namespace
{
constexpr int usableChecks = 10;
constexpr std::chrono::milliseconds usableCheckPause { 500 };

bool isSupportedDfuIdentity (std::uint16_t vid, std::uint16_t pid)
{
    if (vid != ProductConfig::makerVendorId)
        return false;

    for (const auto* model : { &product::sentrox60(), &product::sentrox30(), &product::tovikDuo(),
                               &product::tovikRim(), &product::tovikStage() })
    {
        const auto pids = ProductConfig::parsePidList (model->dfuPids);

        if (std::find (pids.begin(), pids.end(), pid) != pids.end())
            return true;
    }

    return false;
}

std::optional<DeviceRecord> findAgain (const DeviceRecord& device)
{
    for (auto& record : listDevices())
        if (record.instance == device.instance)
            return record;

    return std::nullopt;
}

/** What drives the device after the installation, after a short while for Windows to start it. */
std::optional<DeviceRecord> afterInstallation (const DeviceRecord& device)
{
    for (int check = 0;; ++check)
    {
        const auto now = findAgain (device);

        if (! now || now->driver == winUsbDriverName || check + 1 == usableChecks)
            return now;

        vl::clock::sleepFor (usableCheckPause);
    }
}

Outcome stop (std::uint16_t vid, std::uint16_t pid, const std::string& why, std::string* advice)
{
    vl::log::logger().error ("Cannot install WinUSB for {:04X}:{:04X}: {}", vid, pid, why);

    if (advice != nullptr)
        *advice = why;

    return Outcome::failedForGood;
}

/** The package for the identity in the store, added now when it is not there yet. */
vl::Result<std::filesystem::path, driverstore::Refusal> storedPackage (std::uint16_t vid, std::uint16_t pid)
{
    if (auto stored = driverstore::packageFor (vid, pid))
    {
        vl::log::logger().info ("The driver package for {:04X}:{:04X} is in the driver store ({})", vid, pid,
                                stored->filename().string());
        return *stored;
    }

    vl::log::logger().info ("No driver package for {:04X}:{:04X} in the driver store: making one", vid, pid);
    const std::uint16_t pids[] { pid };
    return driverstore::addPackage (vid, pids);
}

using DiInstallDriverFunction = BOOL (WINAPI*) (HWND, LPCWSTR, DWORD, PBOOL);

/** newdev's DiInstallDriverW, from Windows' own folder; MinGW's import library leaves it out. */
DiInstallDriverFunction diInstallDriver()
{
    static const auto function = []
    {
        const auto library = ::LoadLibraryExW (L"newdev.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return library == nullptr ? nullptr
                                  : reinterpret_cast<DiInstallDriverFunction> (reinterpret_cast<void*> (
                                        ::GetProcAddress (library, "DiInstallDriverW")));
    }();
    return function;
}
} // namespace

Outcome install (const DeviceRecord& device, std::string* advice)
{
    const auto vid = device.vid, pid = device.pid;

    if (! isSupportedDfuIdentity (vid, pid))
        return stop (vid, pid, "it is not the DFU device of a supported model", nullptr);

    const auto package = storedPackage (vid, pid);

    if (! package.hasValue())
        return stop (vid, pid, package.error().why, advice);

    const auto install = diInstallDriver();

    if (install == nullptr)
        return stop (vid, pid, "Windows' driver installation (DiInstallDriverW in newdev.dll) is missing",
                     advice);

    BOOL rebootNeeded = FALSE;

    // Forced: the device may have another driver, which Windows would otherwise keep.
    if (! install (nullptr, package.value().c_str(), DIIRFLAG_FORCE_INF, &rebootNeeded))
    {
        const auto error = ::GetLastError();
        return stop (vid, pid,
                     fmt::format ("Windows did not install the driver onto the device: {}",
                                  vl::windows::errorText (error)),
                     advice);
    }

    if (rebootNeeded)
        return stop (vid, pid,
                     "Windows has to restart to finish installing the USB driver. Restart the PC, then start "
                     "the updater again: it finds the device in update mode and writes its firmware",
                     advice);

    const auto after = afterInstallation (device);

    // A device that went away meanwhile may take it on a later scan.
    if (! after)
        return Outcome::failed;

    if (after->driver == winUsbDriverName)
        return Outcome::installed;

    return stop (
        vid, pid,
        fmt::format ("Windows installed the driver package, but the device is driven by {} and not by "
                     "WinUSB",
                     after->driver ? "\"" + *after->driver + "\"" : std::string ("nothing")),
        advice);
}

bool prepare (ProductConfig::UsbId dfuIdentity, std::string* advice)
{
    const auto vid = dfuIdentity.vid, pid = dfuIdentity.pid;

    if (! isSupportedDfuIdentity (vid, pid))
    {
        stop (vid, pid, "it is not the DFU device of a supported model", nullptr);
        return false;
    }

    const auto package = storedPackage (vid, pid);

    if (! package.hasValue())
        stop (vid, pid, package.error().why, advice);

    return package.hasValue();
}
} // namespace usb::driver
