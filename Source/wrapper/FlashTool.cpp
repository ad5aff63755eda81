#include "FlashTool.h"
#include "Product.h"

#include "Subprocess.h"
#include "ToolFailure.h"

#if ! JUCE_WINDOWS
#include <unistd.h>
#endif

namespace flashtool
{
bool isRunnable (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    return file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
#endif
}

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

std::optional<juce::String> findEsptool()
{
    const juce::File beside (toolPath ("esptool"));

    if (isRunnable (beside))
        return beside.getFullPathName();

#if JUCE_WINDOWS
    const auto folders =
        juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ";", "\"");
    const char* const names[] = { "esptool", "esptool.exe" };
#else
    const auto folders =
        juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", "");
    const char* const names[] = { "esptool" };
#endif

    for (const auto& folder : folders)
    {
        // A relative entry names the working folder, which never decides what the program runs.
        if (! juce::File::isAbsolutePath (folder))
            continue;

        for (const auto* name : names)
            if (const auto file = juce::File (folder).getChildFile (name); isRunnable (file))
                return file.getFullPathName();
    }

    return std::nullopt;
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

    if (onProgress || error != nullptr)
    {
        onOutput = [&] (const juce::String& piece)
        {
            if (error != nullptr)
                collected += piece;

            if (onProgress)
                if (const auto percent = parseProgressPercent (piece); percent != -1)
                    onProgress (percent);
        };
    }

    const auto succeeded = runUntilOutputSatisfies (command, rules, 1, onOutput, plainOutput());

    if (! succeeded && error != nullptr)
        *error = describeToolFailure (collected, product::current()).toStdString();

    return succeeded;
}
} // namespace flashtool
