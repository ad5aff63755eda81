#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace subprocess
{
/** The command as a POSIX shell reads it back into the same words: an argument that holds anything but
    letters, digits and _@%+=:,./- (a space, a quote, a shell character) or is empty is put in single quotes,
    every other argument stands as it is. */
std::string shellQuoted (const juce::StringArray& command);

/** The command line that the C runtime's argument parser (and CommandLineToArgvW) splits back into the same
    arguments: an argument that holds a blank or a double quote, or is empty, is put in double quotes, with
    the backslashes before a quote doubled; every other argument stands as it is. */
std::string windowsCommandLine (const juce::StringArray& command);

/** The command as this platform's log gives it, so that the line can be copied and run. */
std::string loggedCommand (const juce::StringArray& command);
} // namespace subprocess
