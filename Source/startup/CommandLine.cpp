/*
 * Answers the command line without a window: the first argument is looked up in a constant table,
 * and the matching row's function runs with the remaining arguments and the two streams. The usage
 * text is built from the same table, so a new row is accepted and listed at once. Exit code 2
 * marks a command line that was refused, with the reason on err.
 */
#include "CommandLine.h"

#include "BuildInfo.h"

#if defined(_WIN32)
 #include "LogSetup.h"
 #include "wrapper/driverpackage/RemoveDriverOption.h"
#endif

#include <algorithm>
#include <array>

namespace startup
{
namespace
{
// True means the complaint is already written and the caller must return 2 before it does any
// work: "--version now" prints no version.
bool refuseOperands (const Invocation& call, std::string_view option)
{
    if (call.operands.empty())
        return false;

    call.err << call.program << ": " << option << " takes no arguments\n";
    return true;
}

int printHelp (const Invocation& call)
{
    if (refuseOperands (call, "--help"))
        return 2;

    call.out << "Usage: " << call.program << " [OPTION]\n"
             << "Opens the window that updates the firmware of a Sentrox or Tovik device.\n\n";

    // The longest name sets the column. With only --help (6 characters) and --version (9), --help
    // is followed by 9 - 6 + 2 = 5 spaces and --version by 2.
    std::size_t width = 0;

    for (const auto& option : options())
        width = std::max (width, option.name.size());

    for (const auto& option : options())
        call.out << "  " << option.name << std::string (width - option.name.size() + 2, ' ') << option.summary
                 << '\n';

    return 0;
}

int printVersion (const Invocation& call)
{
    if (refuseOperands (call, "--version"))
        return 2;

    call.out << buildinfo::name << ' ' << buildinfo::version << '\n';
    return 0;
}

#if defined(_WIN32)
// The uninstaller's call: it opens no window, and the log says what was removed.
int removeDriver (const Invocation& call)
{
    if (refuseOperands (call, "--remove-driver"))
        return 2;

    // The running updater writes this log: it is not rotated under it.
    setupLogging (false);
    return usb::driverpackage::removeDriver (buildinfo::name);
}
#endif

// One row per option; the usage text is made from this table.
constexpr std::array optionTable {
    Option { "--help", "show this text and exit", &printHelp },
    Option { "--version", "show the version and exit", &printVersion },
#if defined(_WIN32)
    Option { "--remove-driver", "remove the driver package and certificate this program added, and exit",
             &removeDriver },
#endif
};
} // namespace

std::span<const Option> options()
{
    return optionTable;
}

std::optional<int> runCommandLine (std::string_view program, std::span<const std::string> arguments,
                                   std::ostream& out, std::ostream& err)
{
    if (arguments.empty())
        return std::nullopt;

    const auto& first = arguments.front();
    // The whole argument must match: "--ver" and "--help=x" are both unknown options.
    const auto option = std::find_if (optionTable.begin(), optionTable.end(),
                                      [&] (const Option& o) { return o.name == first; });

    if (option == optionTable.end())
    {
        err << program << ": unknown option '" << first << "'; '" << program
            << " --help' lists the options\n";
        return 2;
    }

    // The operands are a view into the caller's arguments, empty when the option stood alone; they
    // need to last only for this call.
    return option->run (Invocation { program, arguments.subspan (1), out, err });
}
} // namespace startup
