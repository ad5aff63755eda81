#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The lines of the log that tell a support person what ran where, with what, and how it ended. */
namespace runlog
{
/** The run's first line: the program and its version, the local date and time with the offset from UTC, and
    the operating system with its version. */
void logStart (const juce::String& programName, const juce::String& version);

/** The versions of the current model's firmware package, as its version files give them. */
void logPackageVersions();

/** The operating system's name and version, as one text ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0");
    one form per platform. */
std::string systemName();
} // namespace runlog
