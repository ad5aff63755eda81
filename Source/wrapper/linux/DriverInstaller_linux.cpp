#include "LogSetup.h"
#include "rulehelper/AccessRule.h"
#include "wrapper/DriverInstaller.h"
#include "wrapper/Subprocess.h"
#include "wrapper/linux/TrustedPath.h"

#include "vl/Clock.h"
#include "vl/log/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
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

/** The package's own rule, in the folders udev reads in the order it reads them: the first file of that
    name wins, so one in /etc may mask the packaged one. */
constexpr std::array packagedRuleFolders { "/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                           "/lib/udev/rules.d" };
constexpr const char* packagedRuleName = "70-sentrox-firmware-updater.rules";

const char* const seatAdvice =
    "This computer lets only the user at its own screen and the members of the plugdev group open the "
    "device in update mode. Log in there, or join the group (sudo usermod -aG plugdev $USER) and log in "
    "again, then unplug and replug the device and press Retry.";

/** A file's text, read without following a link; nothing when it cannot be read. */
std::optional<std::string> readRegularFile (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    std::string text;
    char buffer[4096];

    for (ssize_t count; (count = ::read (fd, buffer, sizeof buffer)) != 0;)
    {
        if (count < 0)
        {
            if (errno == EINTR)
                continue;

            ::close (fd);
            return std::nullopt;
        }

        text.append (buffer, static_cast<std::size_t> (count));
    }

    ::close (fd);
    return text;
}

/** Whether a rule line gives every one of the maker's USB devices to the seat's user, as the package's
    does. */
bool grantsTheMakersDevices (std::string_view line)
{
    const auto vendor = fmt::format ("ATTR{{idVendor}}==\"{:04x}\"", ProductConfig::makerVendorId);
    return ! line.starts_with ("#") && line.find ("SUBSYSTEM==\"usb\"") != std::string_view::npos &&
           line.find (vendor) != std::string_view::npos &&
           line.find ("ATTR{idProduct}") == std::string_view::npos &&
           line.find ("TAG+=\"uaccess\"") != std::string_view::npos;
}

/** The package's rule where udev takes it, when it gives the maker's devices to the seat and the plugdev
    group: a rule for one device would then add nothing. */
std::optional<std::string> packagedRuleInForce()
{
    for (const auto* folder : packagedRuleFolders)
    {
        const auto path = std::string (folder) + "/" + packagedRuleName;
        const auto text = readRegularFile (path);

        if (! text)
        {
            if (::access (path.c_str(), F_OK) == 0)
                return std::nullopt; // masked (a link to /dev/null) or unreadable: not in force
            continue;
        }

        for (std::size_t begin = 0; begin < text->size();)
        {
            const auto end = std::min (text->find ('\n', begin), text->size());

            if (grantsTheMakersDevices (std::string_view (*text).substr (begin, end - begin)))
                return path;

            begin = end + 1;
        }

        return std::nullopt;
    }

    return std::nullopt;
}

/** pkexec's environment: only what it needs. It refuses a whole run for some values of the desktop's own
    (a SHELL not in /etc/shells, a locale variable with a path in it), and keeps nearly nothing of the rest
    for the helper anyway. */
const ChildEnvironment& pkexecEnvironment()
{
    static const ChildEnvironment environment { true, { { "PATH", "/usr/sbin:/usr/bin:/sbin:/bin" } } };
    return environment;
}

/** The last line pkexec wrote, for the log. */
std::string lastLine (const juce::String& output)
{
    auto lines = juce::StringArray::fromLines (output.trim());
    lines.removeEmptyStrings();
    return lines.isEmpty() ? std::string ("nothing") : lines[lines.size() - 1].trim().toStdString();
}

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

/** What the helper said by ending with the code, where it ended before writing anything because of the
    time: the helper's own line in the log says more. */
std::optional<std::string> whyNothingWritten (int code)
{
    if (code == static_cast<int> (Exit::busy))
        return "another run of the helper (another user's updater, or the command run by hand) kept it "
               "waiting too long, and it wrote nothing";

    if (code == static_cast<int> (Exit::late))
        return "the administrator rights were given too late for the rule to be written while the program "
               "still waited, and the helper wrote nothing";

    return std::nullopt;
}

class Installation
{
public:
    /** For the device, or ahead of it (no device): the rule alone is then the outcome. */
    Installation (ProductConfig::UsbId i, const DeviceRecord* d, std::string* a)
        : id (i), device (d), advice (a), helper (helperFile().getFullPathName().toStdString()),
          vendor (accessrule::idArgument (i.vid)), product (accessrule::idArgument (i.pid))
    {
    }

    Outcome run()
    {
        if (! accessrule::isDfuIdentity (id))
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
            return openedOnceInstalled (Outcome::failed);

        if (const auto why = whyNothingWritten (code))
            return stop (*why, code == static_cast<int> (Exit::busy));

        if (code == static_cast<int> (Exit::refused) || code == static_cast<int> (Exit::notWritten))
            return stop (fmt::format ("the helper could not install it (exit code {})", code), false);

        vl::log::logger().error ("Access rule helper failed (exit code {})", code);
        return Outcome::failed;
    }

    /** One request for the rights per installation: whatever follows, the user is not asked again. */
    Outcome elevated()
    {
        if (const auto rule = packagedRuleInForce())
        {
            if (advice != nullptr)
                *advice = seatAdvice;

            vl::log::logger().error ("Cannot make USB device {:04X}:{:04X} usable: {} already gives it to "
                                     "the user at the seat and to the plugdev group, and this session is "
                                     "neither, which a rule of its own would not change. Log in at the "
                                     "computer's own screen, or join the group (sudo usermod -aG plugdev "
                                     "$USER) and log in again",
                                     id.vid, id.pid, *rule);
            return Outcome::failedForGood;
        }

        vl::log::logger().info ("Asking for administrator rights to install the access rule for {}:{}",
                                vendor, product);

        // Without its own agent pkexec never asks on the terminal the program was started from: no agent
        // of the desktop's is an answer at once.
        const auto result =
            runCommand ({ juce::String (pkexecPath), "--disable-internal-agent", juce::String (helper),
                          juce::String (vendor), juce::String (product) },
                        {}, pkexecEnvironment());
        const auto& said = result.output;

        if (result.exitCode == static_cast<int> (Exit::installed))
            return openedOnceInstalled (Outcome::failedForGood);

        if (result.signal)
            // pkexec runs the helper in its own place: the signal may have ended either.
            return stop (
                fmt::format ("pkexec or the helper ended by signal {} (the request for administrator "
                             "rights had no answer in time, or the run was cut off)",
                             *result.signal),
                true);

        if (result.exitCode == pkexecDismissed)
            return stop ("the request for administrator rights was dismissed", true);

        if (result.exitCode == pkexecNotAuthorized)
        {
            if (said.contains ("No authentication agent found"))
                return stop ("no polkit authentication agent is running to ask for the password", true);

            if (said.contains ("Not authorized"))
                return stop ("administrator rights were not granted: polkit does not authorize this user",
                             true);

            return stop (fmt::format ("pkexec refused to run the helper: {}", lastLine (said)), true);
        }

        if (const auto why = whyNothingWritten (result.exitCode))
            return stop (*why, true);

        return stop (
            fmt::format ("the helper run with administrator rights failed (exit code {})", result.exitCode),
            false);
    }

    int runHelper (juce::StringArray command)
    {
        command.addArray ({ juce::String (helper), juce::String (vendor), juce::String (product) });
        return std::get<0> (executeCmdAndGetOutput (command, {}));
    }

    Outcome openedOnceInstalled (Outcome ifStillClosed)
    {
        if (device == nullptr || becomesDrivable (*device))
            return Outcome::installed;

        vl::log::logger().error ("USB device {:04X}:{:04X} still cannot be opened after its access rule was "
                                 "installed (is this the active session at the seat, or the user in the "
                                 "plugdev group?)",
                                 id.vid, id.pid);
        return ifStillClosed;
    }

    /** Ends the installation for good: the log says why, and so does the failure screen, with the command
        that installs the rule by hand where that would work, else where the log is. */
    Outcome stop (const std::string& why, bool byHand)
    {
        const auto command = fmt::format ("sudo {} {} {}", quotedForShell (helper), vendor, product);
        vl::log::logger().error ("Cannot install the access rule for {:04X}:{:04X}: {}{}", id.vid, id.pid,
                                 why,
                                 byHand ? ". To install it by hand: " + command : std::string());

        if (advice != nullptr)
        {
            *advice = "The device in update mode could not be made usable: " + why + ".";

            if (byHand)
                *advice += " To do it by hand, run " + command + " in a terminal, then press Retry.";
            else if (const auto log = whereTheLogIs(); ! log.empty())
                *advice += " " + log;
        }

        return Outcome::failedForGood;
    }

    const ProductConfig::UsbId id;
    const DeviceRecord* const device;
    std::string* const advice;
    const std::string helper, vendor, product;
};
} // namespace

Outcome install (const DeviceRecord& device, std::string* advice)
{
    return Installation ({ device.vid, device.pid }, &device, advice).run();
}

bool prepare (ProductConfig::UsbId dfuIdentity, std::string* advice)
{
    // Whoever may write the rules (root) opens any device; the package's rule decides by the session,
    // which the check once the device is there reads.
    if (::faccessat (AT_FDCWD, accessrule::rulesDirectory, W_OK, AT_EACCESS) == 0 || packagedRuleInForce())
        return true;

    const auto own = std::string (accessrule::rulesDirectory) + "/" + accessrule::fileName (dfuIdentity);

    if (readRegularFile (own) == accessrule::ruleText (dfuIdentity))
        return true;

    vl::log::logger().info ("No access rule lets this user open USB device {:04X}:{:04X} in update mode: "
                            "installing it before anything is written",
                            dfuIdentity.vid, dfuIdentity.pid);
    return Installation (dfuIdentity, nullptr, advice).run() == Outcome::installed;
}
} // namespace usb::driver
