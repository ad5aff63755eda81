/*
 * Joins two independent sources, the distribution's os-release entry and the kernel's uname, so
 * that a text comes back even when either has nothing to give.
 */
#include "runlog/RunLog.h"

#include <fstream>
#include <sys/utsname.h>

namespace runlog
{
namespace
{
/** The distribution's own name for itself, from os-release; empty where there is none. */
std::string distribution()
{
    // A file that cannot be opened yields no lines, so the search moves on to the second path.
    for (const auto* path : { "/etc/os-release", "/usr/lib/os-release" })
    {
        std::ifstream file (path);

        for (std::string line; std::getline (file, line);)
        {
            if (! line.starts_with ("PRETTY_NAME="))
                continue;

            auto value = line.substr (12);

            // The size test keeps a lone quote from passing as both the opening and the closing
            // one.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr (1, value.size() - 2);

            return value;
        }
    }

    return {};
}
} // namespace

std::string systemName()
{
    utsname kernel {};
    const auto kernelName =
        ::uname (&kernel) == 0 ? std::string (kernel.sysname) + " " + kernel.release : std::string ("Linux");
    const auto name = distribution();
    return name.empty() ? kernelName : name + ", " + kernelName;
}
} // namespace runlog
