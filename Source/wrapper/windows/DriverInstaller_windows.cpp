#include "Product.h"
#include "wrapper/DriverInstaller.h"
#include "wrapper/Subprocess.h"

#include "vl/Clock.h"
#include "vl/log/Logger.h"

#include <fmt/format.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

// WinUSB ships with Windows; what a device needs is a driver package that names its identity. The package
// is an INF of our own that takes everything from Windows' winusb.inf, installed with Windows' PnPUtil
// (the program runs as administrator). Windows installs a package only with a signed catalog, except where
// test signing is on: making and signing one needs a code-signing certificate that a build here does not
// have, so on a stock Windows the step ends with the way to do it by hand.
namespace usb::driver
{
namespace
{
constexpr const char* infName = "deviceDrv.inf";

constexpr int usableChecks = 10;
constexpr std::chrono::milliseconds usableCheckPause { 500 };

bool isSupportedDfuIdentity (const DeviceRecord& device)
{
    if (device.vid != ProductConfig::makerVendorId)
        return false;

    for (const auto* model : { &product::sentrox60(), &product::sentrox30(), &product::tovikDuo(),
                               &product::tovikRim(), &product::tovikStage() })
    {
        const auto pids = ProductConfig::parsePidList (model->dfuPids);

        if (std::find (pids.begin(), pids.end(), device.pid) != pids.end())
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

bool becomesDrivable (const DeviceRecord& device)
{
    for (int check = 0; check < usableChecks; ++check)
    {
        if (const auto now = findAgain (device); now && now->driver == winUsbDriverName)
            return true;

        vl::clock::sleepFor (usableCheckPause);
    }

    return false;
}

/** The package for one identity. The device interface GUID is the updater's own, the same for every model:
    the DFU tool finds the device by its identity, not by it. */
std::string infText (const DeviceRecord& device)
{
    return fmt::format ("; Written by the Sentrox Firmware Updater for its DFU device {0:04X}:{1:04X}.\r\n"
                        "[Version]\r\n"
                        "Signature = \"$Windows NT$\"\r\n"
                        "Class = USBDevice\r\n"
                        "ClassGUID = {{88BAE032-5A81-49f0-BC3D-A4FF138216D6}}\r\n"
                        "Provider = %Maker%\r\n"
                        "DriverVer = 01/01/2024,1.0.0.0\r\n"
                        "\r\n"
                        "[Manufacturer]\r\n"
                        "%Maker% = Devices,NTamd64\r\n"
                        "\r\n"
                        "[Devices.NTamd64]\r\n"
                        "%Device% = Install, USB\\VID_{0:04X}&PID_{1:04X}\r\n"
                        "\r\n"
                        "[Install]\r\n"
                        "Include = winusb.inf\r\n"
                        "Needs = WINUSB.NT\r\n"
                        "\r\n"
                        "[Install.Services]\r\n"
                        "Include = winusb.inf\r\n"
                        "Needs = WINUSB.NT.Services\r\n"
                        "\r\n"
                        "[Install.HW]\r\n"
                        "AddReg = Interface\r\n"
                        "\r\n"
                        "[Interface]\r\n"
                        "HKR,,DeviceInterfaceGUIDs,0x10000,\"{{531D262B-50F5-4F1C-A56B-8C55D7C9E473}}\"\r\n"
                        "\r\n"
                        "[Strings]\r\n"
                        "Maker = \"Vantorel\"\r\n"
                        "Device = \"Sentrox DFU device {0:04X}:{1:04X}\"\r\n",
                        device.vid, device.pid);
}

/** PnPUtil from Windows' own folder, never from the PATH. */
juce::File pnputil()
{
    wchar_t folder[MAX_PATH] {};
    const auto length = ::GetSystemDirectoryW (folder, MAX_PATH);

    if (length == 0 || length >= MAX_PATH)
        return {};

    return juce::File (juce::String (folder)).getChildFile ("pnputil.exe");
}

Outcome stop (const DeviceRecord& device, const std::string& why, const juce::File& inf)
{
    const auto hand = inf == juce::File() ? std::string()
                                          : fmt::format (". To install it by hand, as administrator: pnputil "
                                                         "/add-driver \"{}\" /install",
                                                         inf.getFullPathName().toStdString());
    vl::log::logger().error ("Cannot install WinUSB for {:04X}:{:04X}: {}{}", device.vid, device.pid, why,
                             hand);
    return Outcome::failedForGood;
}
} // namespace

// Each failure here is told by the log alone: none is one that only the user could mend in this session.
Outcome install (const DeviceRecord& device, std::string*)
{
    if (! isSupportedDfuIdentity (device))
        return stop (device, "it is not the DFU device of a supported model", {});

    const auto tool = pnputil();

    if (! tool.existsAsFile())
        return stop (device, "Windows' PnPUtil is missing", {});

    const auto inf = appDirectory().getChildFile (infName);

    if (! inf.replaceWithText (infText (device), false, false, nullptr))
        return stop (device, fmt::format ("{} cannot be written", inf.getFullPathName().toStdString()), {});

    executeCmdAndGetOutput ({ tool.getFullPathName(), "/add-driver", inf.getFullPathName(), "/install" }, {});

    // PnPUtil's exit codes differ between Windows versions; the device says whether it took.
    if (becomesDrivable (device))
        return Outcome::installed;

    // A device that went away meanwhile may take it on a later scan; one that stayed refused the package.
    if (! findAgain (device))
        return Outcome::failed;

    return stop (device,
                 "Windows did not take the driver package (a package without a signed catalog is refused "
                 "unless test signing is on)",
                 inf);
}
} // namespace usb::driver
