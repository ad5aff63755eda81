#include "rulehelper/AccessRule.h"
#include "wrapper/DriverInstaller.h"
#include "wrapper/Subprocess.h"
#include "wrapper/linux/TrustedPath.h"

#include "vl/Clock.h"
#include "vl/log/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

// The access rule is installed by the package's helper (Source/rulehelper), run through polkit's pkexec
// where this process may not write udev's rules itself.
namespace usb::driver
{
namespace
{
using accessrule::Exit;

/** polkit's tool that runs the helper with administrator rights; never looked for on the PATH. */
constexpr const char* pkexecPath = "/usr/bin/pkexec";

constexpr int usableChecks = 10;
constexpr std::chrono::milliseconds usableCheckPause { 500 };

// pkexec's own exit codes.
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorized = 127;

bool isDrivable (const DeviceRecord& device)
{
    const auto records = listDevices();
    return std::any_of (records.begin(), records.end(),
                        [&] (const auto& r)
                        { return r.instance == device.instance && r.driver == winUsbDriverName; });
}

bool becomesDrivable (const DeviceRecord& device)
{
    for (int check = 0; check < usableChecks; ++check)
    {
        if (isDrivable (device))
            return true;

        vl::clock::sleepFor (usableCheckPause);
    }

    return false;
}

/** The helper, beside the program. */
juce::File helperFile()
{
    return appDirectory().getChildFile (accessrule::helperName);
}

std::string quotedForShell (const std::string& text)
{
    std::string result = "'";

    for (const auto c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);

    return result + "'";
}

class Installation
{
public:
    explicit Installation (const DeviceRecord& d)
        : device (d), helper (helperFile().getFullPathName().toStdString()),
          vendor (accessrule::idArgument (d.vid)), product (accessrule::idArgument (d.pid))
    {
    }

    Outcome run()
    {
        if (! accessrule::isDfuIdentity ({ device.vid, device.pid }))
            return stop ("it is not the DFU device of a supported model", false);

        if (::access (helper.c_str(), X_OK) != 0)
            return stop (fmt::format ("the helper {} is missing", helper), false);

        if (const auto why = whyNotTrusted (helper))
            return stop (fmt::format ("the helper cannot be run with administrator rights: {}", *why), false);

        // Whoever may write the rules (root) needs nobody's permission.
        if (::faccessat (AT_FDCWD, accessrule::rulesDirectory, W_OK, AT_EACCESS) == 0)
            return direct();

        if (::access (pkexecPath, X_OK) != 0)
            return stop (fmt::format ("this user may not write {}, and {} (polkit) is not installed to ask "
                                      "for the rights",
                                      accessrule::rulesDirectory, pkexecPath),
                         true);

        return elevated();
    }

private:
    Outcome direct()
    {
        const auto code = runHelper ({});

        if (code == static_cast<int> (Exit::installed))
            return becomesDrivable (device) ? Outcome::installed : stillClosed (Outcome::failed);

        if (code == static_cast<int> (Exit::refused) || code == static_cast<int> (Exit::notWritten))
            return stop (fmt::format ("the helper could not install it (exit code {})", code), false);

        vl::log::logger().error ("Access rule helper failed (exit code {})", code);
        return Outcome::failed;
    }

    /** One request for the rights per installation: whatever follows, the user is not asked again. */
    Outcome elevated()
    {
        vl::log::logger().info ("Asking for administrator rights to install the access rule for {}:{}",
                                vendor, product);
        const auto code = runHelper ({ pkexecPath });

        if (code == static_cast<int> (Exit::installed))
            return becomesDrivable (device) ? Outcome::installed : stillClosed (Outcome::failedForGood);

        if (code == pkexecDismissed)
            return stop ("the request for administrator rights was dismissed", true);

        if (code == pkexecNotAuthorized)
            return stop ("administrator rights were not granted (not authorized, or no polkit "
                         "authentication agent is running)",
                         true);

        return stop (fmt::format ("the helper run with administrator rights failed (exit code {})", code),
                     false);
    }

    int runHelper (juce::StringArray command)
    {
        command.addArray ({ juce::String (helper), juce::String (vendor), juce::String (product) });
        return std::get<0> (executeCmdAndGetOutput (command, {}));
    }

    Outcome stillClosed (Outcome outcome)
    {
        vl::log::logger().error ("USB device {:04X}:{:04X} still cannot be opened after its access rule was "
                                 "installed (is this the active session at the seat, or the user in the "
                                 "plugdev group?)",
                                 device.vid, device.pid);
        return outcome;
    }

    Outcome stop (const std::string& why, bool byHand)
    {
        const auto hand = byHand ? fmt::format (". To install it by hand: sudo {} {} {}",
                                                quotedForShell (helper), vendor, product)
                                 : std::string();
        vl::log::logger().error ("Cannot install the access rule for {:04X}:{:04X}: {}{}", device.vid,
                                 device.pid, why, hand);
        return Outcome::failedForGood;
    }

    const DeviceRecord& device;
    const std::string helper, vendor, product;
};
} // namespace

Outcome install (const DeviceRecord& device)
{
    return Installation (device).run();
}
} // namespace usb::driver
