#pragma once

#include "OutputRule.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

/** Receives the output of a running child process, piece by piece, on the calling thread. */
using OutputCallback = std::function<void (const juce::String&)>;

/** The environment a child is started with: this process's own, or nothing at all when clean, with the
    variables set over it. */
struct ChildEnvironment
{
    bool clean = false;
    std::vector<std::pair<std::string, std::string>> variables;
};

/** How a run ended. A child that a signal ended (also the kill after the time budget) has its own result,
    never the 0 of a good end: the exit code a shell gives it, 128 + the signal. */
struct ChildResult
{
    int exitCode = -1; // -1 when the program could not be started
    std::optional<int> signal;
    juce::String output;
};

/** Appends the blank-separated words of a text as separate arguments. Quotes have no meaning here. */
void addWords (juce::StringArray& command, const juce::String& words);

/** Runs the command (program first) and blocks until it ends or has been polled for 120 s, after which it
    is killed. Standard output and standard error arrive as one stream; while the child runs, what it wrote
    since the last poll goes to the callback (which may be empty) every 500 ms. The child is never held up
    by a full pipe: output beyond the first 65,535 bytes is read and dropped, neither kept nor passed on.
    Logs the command line, the whole output and a death by a signal. Gives the exit code and the output kept;
    -1 and no output when the program cannot be started, or once the program is closing (toolRunGate()), when
    it is not started either. */
std::tuple<int, juce::String> executeCmdAndGetOutput (const juce::StringArray& command,
                                                      const OutputCallback& onOutput,
                                                      const ChildEnvironment& environment = {});

/** As executeCmdAndGetOutput, with the signal that ended the child apart. */
ChildResult runCommand (const juce::StringArray& command, const OutputCallback& onOutput,
                        const ChildEnvironment& environment = {});

/** The longest one run of executeCmdAndGetOutput takes, from its start to its return. */
std::chrono::milliseconds longestRun();

/** Runs the command up to retries + 1 times, 500 ms apart, until its output holds the success text (exact,
    case-sensitive; an empty text always matches). A success text is recognised anywhere in what the
    tool printed, also past the part that is kept. The exit code is not looked at; the callback sees the
    output of every run. */
bool runUntilOutputContains (const juce::StringArray& command, const juce::String& successText, int retries,
                             const OutputCallback& onOutput, const ChildEnvironment& environment = {});

/** As runUntilOutputContains, with a run counting as a success when its output meets any of the rules. */
bool runUntilOutputSatisfies (const juce::StringArray& command, const std::vector<OutputRule>& rules,
                              int retries, const OutputCallback& onOutput,
                              const ChildEnvironment& environment = {});

/** Runs one line of PowerShell and gives its output trimmed at both ends; empty means nothing found. */
juce::String runPowerShell (const juce::String& script);

/** The last percentage of 0 to 100 in the text ("45%", "(45 %)", "45.2%" as 45), or -1 when it holds none. */
int parseProgressPercent (const juce::String& text);

/** The folder that holds the running executable, beside which the tools and the images lie. Any thread. */
juce::File appDirectory();

/** Tests only: makes appDirectory() give this folder instead, so that stand-in tools and images can be put
    in a temporary folder; an empty File puts the real folder back. The product never calls this. */
void overrideAppDirectoryForTests (const juce::File& folder);
