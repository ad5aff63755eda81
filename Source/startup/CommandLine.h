#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace startup
{
/** What an option is given when it runs instead of the window. */
struct Invocation
{
    std::string_view program;              // the name the program was started by
    std::span<const std::string> operands; // what follows the option
    std::ostream& out;
    std::ostream& err;
};

/** One command-line option: it does its work, then the process ends with its exit code. */
struct Option
{
    std::string_view name;
    std::string_view summary; // one line in the usage text
    int (*run) (const Invocation&);
};

/** The options the program knows, in the order the usage text lists them. */
std::span<const Option> options();

/** Runs the option that the arguments name and gives its exit code; empty when there are no arguments, so
    that the window opens. An unknown argument gives a line on err that points to --help, and 2. */
std::optional<int> runCommandLine (std::string_view program, std::span<const std::string> arguments,
                                   std::ostream& out, std::ostream& err);
} // namespace startup
