#pragma once

#include "OutputRule.h"
#include "Subprocess.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

/** What the two flashers share: the model's image folder, their version files and the way a flashing run is
    judged. */
namespace flashtool
{
/** The full path of a tool beside the executable, by its name without the platform's ".exe". */
juce::String toolPath (const char* name);

/** Whether the file is there and this process may run it. */
bool isRunnable (const juce::File& file);

/** The ESP32 tool to run: the one beside the executable, else one on the PATH, where installing it with
    pip puts it ("esptool", on Windows also "esptool.exe"). Looked up on every call, so that a tool installed
    while the program runs is found on a retry; empty when there is none. */
std::optional<juce::String> findEsptool();

/** The environment the tools run in: this process's, with what asks for plain text instead of a terminal's
    cursor codes. esptool 5 draws its progress in place with cursor codes, also into a pipe, wherever TERM
    names a terminal it knows, unless NO_COLOR is set; TERM=dumb says the same to any other tool. */
const ChildEnvironment& plainOutput();

/** The current model's folder under "Images" beside the executable. */
juce::File modelImagesFolder();

/** The file's lines joined with ", " (a final line break leaves a trailing ", "); empty when there is no
    such file. */
std::optional<std::string> readVersionText (const juce::File& file);

/** Runs the tool at most twice, 500 ms apart, until its output holds the success text. Each piece of
    output that holds a percentage passes it to the progress callback; on failure the error text, when
    given, becomes the advice for what the tool printed in all runs (empty when nothing known). */
bool run (const juce::StringArray& command, const juce::String& successText,
          const std::function<void (int)>& onProgress, std::string* error);

/** As above, a run counting as a success when its output meets any of the rules. */
bool run (const juce::StringArray& command, const std::vector<OutputRule>& rules,
          const std::function<void (int)>& onProgress, std::string* error);
} // namespace flashtool
