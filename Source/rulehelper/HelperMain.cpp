// Installs the udev access rule for one DFU device of the maker's, with administrator rights: the updater
// runs it through pkexec (or directly where it may write the rules itself). It takes a vendor and a product
// ID and nothing else; the rule's text, the directory and the udev tool are its own.
//   sentrox-access-rule VVVV PPPP
#include "rulehelper/AccessRule.h"
#include "rulehelper/RuleFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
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

bool runUdevadm (const char* program, std::vector<std::string> arguments)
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

    while (child > 0 && ::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    if (child > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return true;

    say (fmt::format ("udevadm {} failed", arguments[1]));
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    ::umask (022);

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

    // Held until the end: another run's reload must not come between this run's rename and its own.
    const RulesLock lock (usb::accessrule::rulesDirectory);

    if (lock.problem())
    {
        say (*lock.problem());
        return static_cast<int> (Exit::notWritten);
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

    if (! runUdevadm (udevadm, { "control", "--reload-rules" }) ||
        ! runUdevadm (udevadm, { "trigger", "--action=change", "--subsystem-match=usb",
                                 "--attr-match=idVendor=" + vendor, "--attr-match=idProduct=" + product }))
        return static_cast<int> (Exit::udevFailed);

    runUdevadm (udevadm, { "settle", "--timeout=10" }); // a slow settle is no failure: the program checks
    return static_cast<int> (Exit::installed);
}
