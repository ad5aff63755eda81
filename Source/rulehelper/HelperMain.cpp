// Installs the udev access rule for one DFU device of the maker's, with administrator rights: the updater
// runs it through pkexec (or directly where it may write the rules itself). It takes a vendor and a product
// ID and nothing else; the rule's text, the directory and the udev tool are its own.
//   sentrox-access-rule VVVV PPPP
#include "rulehelper/AccessRule.h"
#include "rulehelper/InheritedSettings.h"
#include "rulehelper/RuleFile.h"
#include "rulehelper/RunTime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using usb::accessrule::Exit;

void say (const std::string& text)
{
    std::fprintf (stderr, "%s: %s\n", usb::accessrule::helperName, text.c_str());
}

/** Exactly four hex digits. */
std::optional<std::uint16_t> parseId (std::string_view text)
{
    std::uint16_t value = 0;

    if (text.size() != 4)
        return std::nullopt;

    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value, 16);

    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;

    return value;
}

/** An argument as the log shows it: in quotes, with anything but printable ASCII as an escape, so that a
    line break or a control character cannot split or forge a line. */
std::string quoted (std::string_view text)
{
    std::string result = "\"";

    for (const auto c : text)
    {
        const auto byte = static_cast<unsigned char> (c);

        if (c == '"' || c == '\\')
            result += fmt::format ("\\{}", c);
        else if (byte >= 0x20 && byte < 0x7F)
            result += c;
        else
            result += fmt::format ("\\x{:02x}", byte);
    }

    return result + "\"";
}

/** udev's tool where the distributions put it; never looked for on the PATH. */
const char* udevadmPath()
{
    for (const auto* path : { "/usr/bin/udevadm", "/bin/udevadm" })
        if (::access (path, X_OK) == 0)
            return path;

    return nullptr;
}

/** Runs udev's tool to its end, or until the run's end, when it is killed: a run never outlasts the time
    the program waits for it. */
bool runUdevadm (const char* program, std::vector<std::string> arguments, RunTime::Clock::time_point end)
{
    arguments.insert (arguments.begin(), program);
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);
    std::fflush (nullptr);
    const pid_t child = ::fork();

    if (child == 0)
    {
        ::execve (program, argv.data(), environ);
        _exit (127);
    }

    int status = 0;
    bool ended = false;

    while (child > 0 && ! ended)
    {
        const auto waited = ::waitpid (child, &status, WNOHANG);
        ended = waited == child;

        if (ended || (waited < 0 && errno != EINTR))
            break;

        if (RunTime::Clock::now() >= end)
        {
            ::kill (child, SIGKILL);
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
            say (fmt::format ("udevadm {} cut off: it ran too long", arguments[1]));
            return false;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    if (ended && WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return true;

    say (fmt::format ("udevadm {} failed", arguments[1]));
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    resetInheritedSettings();
    const auto deadlines = RunTime::ofThisProcess();

    const auto vid = argc == 3 ? parseId (argv[1]) : std::nullopt;
    const auto pid = argc == 3 ? parseId (argv[2]) : std::nullopt;

    if (! vid || ! pid || ! usb::accessrule::isDfuIdentity ({ *vid, *pid }))
    {
        say (argc == 3 ? fmt::format ("refused {} {}: not the DFU device of a supported model",
                                      quoted (argv[1]), quoted (argv[2]))
                       : std::string ("usage: sentrox-access-rule VVVV PPPP (the DFU device's USB IDs)"));
        return static_cast<int> (Exit::refused);
    }

    const ProductConfig::UsbId id { *vid, *pid };
    const auto name = usb::accessrule::fileName (id);

    if (RunTime::Clock::now() >= deadlines.lastWrite)
    {
        say (
            fmt::format ("started more than {} s ago, so the program no longer waits for it: nothing written",
                         RunTime::writeUntil.count()));
        return static_cast<int> (Exit::late);
    }

    // Held until the end: another run's reload must not come between this run's rename and its own.
    const RulesLock lock (usb::accessrule::lockPath,
                          std::min (RunTime::Clock::now() + RunTime::lockWait, deadlines.lastWrite));

    if (lock.problem())
    {
        say (*lock.problem());
        return static_cast<int> (lock.timedOut() ? Exit::busy : Exit::notWritten);
    }

    const auto written =
        writeRuleFile (usb::accessrule::rulesDirectory, name, usb::accessrule::ruleText (id));

    if (! written.written)
    {
        say (*written.problem);
        return static_cast<int> (Exit::notWritten);
    }

    if (written.problem)
        say (*written.problem);

    say (fmt::format ("installed {}/{}", usb::accessrule::rulesDirectory, name));
    const auto* udevadm = udevadmPath();

    if (udevadm == nullptr)
    {
        say ("udevadm not found in /usr/bin or /bin");
        return static_cast<int> (Exit::udevFailed);
    }

    const auto vendor = usb::accessrule::idArgument (id.vid);
    const auto product = usb::accessrule::idArgument (id.pid);

    if (! runUdevadm (udevadm, { "control", "--reload-rules" }, deadlines.end) ||
        ! runUdevadm (udevadm,
                      { "trigger", "--action=change", "--subsystem-match=usb",
                        "--attr-match=idVendor=" + vendor, "--attr-match=idProduct=" + product },
                      deadlines.end))
        return static_cast<int> (Exit::udevFailed);

    // A slow settle is no failure: the program checks.
    runUdevadm (udevadm, { "settle", "--timeout=10" }, deadlines.end);
    return static_cast<int> (Exit::installed);
}
