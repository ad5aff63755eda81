#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace sim
{
/** A simulated USB world is seen only through umockdev's preload (with the sanitizer's runtime before it
    where there is one): starts this program again with it in place when it is missing. */
inline void runWithUsbPreload (const char* preload, char** argv)
{
    const char* current = std::getenv ("LD_PRELOAD");

    if (current != nullptr && std::string (current).find ("libumockdev-preload") != std::string::npos)
        return;

    std::string value = preload;

    if (current != nullptr && *current != '\0')
        value += std::string (":") + current;

    ::setenv ("LD_PRELOAD", value.c_str(), 1);
    ::execv ("/proc/self/exe", argv);
    std::perror ("cannot start again with umockdev's preload");
    std::exit (1);
}
} // namespace sim
