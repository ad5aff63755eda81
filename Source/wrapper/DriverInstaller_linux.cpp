/*
 * Gives the user access to a USB device by means of a udev rule. The work is split in two:
 * prepare() writes the rule into a folder, and install(), called afterwards with the same folder
 * and file name, copies it into the rules directory, makes udev apply it and polls until the
 * device reads as drivable. That file is all that passes between the two steps. The rules
 * directory can be overridden, and both the copy and its error message follow the override.
 */
#include "wrapper/DriverInstaller.h"
#include "wrapper/FolderOverride.h"
#include "wrapper/Subprocess.h"

#include "vl/Clock.h"
#include "vl/log/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace usb::driver
{
namespace
{
// Ten checks with half a second after each, the last included, make about five seconds of waiting
// plus the time the listings take.
constexpr int usableChecks = 10;
constexpr std::chrono::milliseconds usableCheckPause { 500 };

// Never destroyed: a task left running while the process ends may still install.
FolderOverride& rulesDirectoryOverride()
{
    static auto& instance = *new FolderOverride;
    return instance;
}

std::string ruleText (const DeviceRecord& device)
{
    // The identity is written as four lower-case hex digits, the form in which sysfs shows
    // idVendor and idProduct: 0x5A becomes "005a". Doubled braces come out of the format as single
    // ones.
    return fmt::format ("# Lets the user at the seat, and the plugdev group, drive {0:04x}:{1:04x} from the "
                        "Sentrox Firmware Updater.\n"
                        "SUBSYSTEM==\"usb\", ATTR{{idVendor}}==\"{0:04x}\", ATTR{{idProduct}}==\"{1:04x}\", "
                        "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n",
                        device.vid, device.pid);
}

std::string rightsHint (const std::error_code& error)
{
    const bool denied = error == std::errc::permission_denied ||
                        error == std::errc::operation_not_permitted ||
                        error == std::errc::read_only_file_system;
    return denied ? " (installing it needs administrator rights)" : "";
}

// The log names just the first argument, so the list must not be empty.
bool runUdevadm (const juce::StringArray& arguments)
{
    juce::StringArray command { "udevadm" };
    command.addArray (arguments);
    const auto [exitCode, output] = executeCmdAndGetOutput (command, {});

    if (exitCode == 0)
        return true;

    vl::log::logger().error ("udevadm {} failed (exit code {})", arguments[0].toStdString(), exitCode);
    return false;
}

// Lists the devices afresh, since the given record was read before the rule took effect. Matching
// by instance keeps another device of the same identity from counting.
bool isDrivable (const DeviceRecord& device)
{
    const auto records = listDevices();
    return std::any_of (records.begin(), records.end(),
                        [&] (const auto& r)
                        { return r.instance == device.instance && r.driver == winUsbDriverName; });
}
} // namespace

bool prepare (const DeviceRecord& device, const juce::File& folder, const juce::String& fileName)
{
    const auto file = folder.getChildFile (fileName);
    juce::FileOutputStream out (file);

    if (out.openedOk())
    {
        // A JUCE output stream opens an existing file at its end, so without the rewind and the
        // truncation a second run would append its rule to the old one.
        out.setPosition (0);
        out.truncate();
        out.writeText (ruleText (device), false, false, nullptr);
        out.flush();
    }

    // Covers a failed opening as well as a failed write; the flush above brings buffered write
    // errors into the status first.
    if (out.getStatus().failed())
    {
        vl::log::logger().error ("Cannot write the access rule {}: {}", file.getFullPathName().toStdString(),
                                 out.getStatus().getErrorMessage().toStdString());
        return false;
    }

    return true;
}

bool install (const DeviceRecord& device, const juce::File& folder, const juce::String& fileName)
{
    const std::filesystem::path source = folder.getChildFile (fileName).getFullPathName().toStdString();
    const std::filesystem::path target = rulesDirectory().getFullPathName().toStdString();
    // udev turns the uaccess tag into access in its 73-seat-late rules; ours must come before.
    const auto installed =
        target / fmt::format ("70-sentrox-firmware-updater-{:04x}-{:04x}.rules", device.vid, device.pid);

    std::error_code error;
    // Overwriting lets a repeated install replace the rule of the same identity instead of
    // failing, and the error code keeps a refused copy from throwing.
    std::filesystem::copy_file (source, installed, std::filesystem::copy_options::overwrite_existing, error);

    if (error)
    {
        vl::log::logger().error ("Cannot install the access rule {} into {}: {}{}", source.string(),
                                 target.string(), error.message(), rightsHint (error));
        return false;
    }

    vl::log::logger().info ("Access rule installed: {}", installed.string());

    // The order matters: udev must have read the new rule before the change event makes it
    // evaluate the attached device again. If the reload fails, the trigger is not run. The copied
    // rule stays in place either way.
    if (! runUdevadm ({ "control", "--reload-rules" }) ||
        ! runUdevadm ({ "trigger", "--action=change", "--subsystem-match=usb",
                        juce::String (fmt::format ("--attr-match=idVendor={:04x}", device.vid)),
                        juce::String (fmt::format ("--attr-match=idProduct={:04x}", device.pid)) }))
        return false;

    runUdevadm ({ "settle", "--timeout=10" }); // a slow settle is no failure: the checks below decide

    for (int check = 0; check < usableChecks; ++check)
    {
        if (isDrivable (device))
            return true;

        vl::clock::sleepFor (usableCheckPause);
    }

    vl::log::logger().error ("USB device {:04X}:{:04X} still cannot be opened after its access rule was "
                             "installed",
                             device.vid, device.pid);
    return false;
}

juce::File rulesDirectory()
{
    return rulesDirectoryOverride().orElse (juce::File (udevRulesDirectory));
}

void overrideRulesDirectoryForTests (const juce::File& folder)
{
    rulesDirectoryOverride().set (folder);
}
} // namespace usb::driver
