/*
 * Locates the flashing tools and the current product's images under appDirectory(), and runs a
 * tool until its output decides the result. The run() that takes a success text wraps it in a
 * single rule and hands over to the other one, which reports progress and, after a failure, turns
 * the gathered output into advice.
 */
#include "FlashTool.h"
#include "Product.h"

#include "Subprocess.h"
#include "ToolFailure.h"

namespace flashtool
{
juce::String toolPath (const char* name)
{
#if JUCE_WINDOWS
    const juce::String file = juce::String (name) + ".exe";
#else
    const juce::String file = name;
#endif

    // Formed from appDirectory() on each call, which the product works out once.
    return appDirectory().getChildFile (file).getFullPathName();
}

// The variables ask tools for output without colours or cursor control, which would get in the way
// of matching plain texts.
const ChildEnvironment& plainOutput()
{
    // Never destroyed, like the log: a task still running as the process ends may still start a tool.
    static const auto& environment =
        *new ChildEnvironment { false, { { "TERM", "dumb" }, { "NO_COLOR", "1" } } };
    return environment;
}

juce::File modelImagesFolder()
{
    return appDirectory().getChildFile ("Images").getChildFile (product::current().slug);
}

std::optional<std::string> readVersionText (const juce::File& file)
{
    // Keeps a missing file, which gives nothing, apart from an empty one, which gives an empty
    // text.
    if (! file.existsAsFile())
        return {};

    juce::StringArray lines;
    file.readLines (lines);
    // Lines "1.0.12" and "beta" become "1.0.12, beta"; parseVersion stops at the comma and so
    // reads the first line.
    return lines.joinIntoString (", ").toStdString();
}

bool run (const juce::StringArray& command, const juce::String& successText,
          const std::function<void (int)>& onProgress, std::string* error)
{
    return run (command, { OutputRule { { { successText.toStdString(), 1 } }, {} } }, onProgress, error);
}

bool run (const juce::StringArray& command, const std::vector<OutputRule>& rules,
          const std::function<void (int)>& onProgress, std::string* error)
{
    juce::String collected;
    OutputCallback onOutput;

    // With neither progress nor error text wanted, the callback stays empty.
    if (onProgress || error != nullptr)
    {
        onOutput = [&] (const juce::String& piece)
        {
            if (error != nullptr)
                collected += piece;

            // A piece without a percentage gives -1 and is passed over, while 0 is still reported.
            if (onProgress)
                if (const auto percent = parseProgressPercent (piece); percent != -1)
                    onProgress (percent);
        };
    }

    const auto succeeded = runUntilOutputSatisfies (command, rules, 1, onOutput, plainOutput());

    if (! succeeded && error != nullptr)
        *error = describeToolFailure (collected).toStdString();

    return succeeded;
}
} // namespace flashtool
