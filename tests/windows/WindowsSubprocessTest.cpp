#include "wrapper/FlashTool.h"
#include "wrapper/ProcessTree.h"
#include "wrapper/QuotedCommand.h"
#include "wrapper/Subprocess.h"

#include "support/LogCapture.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::LogCapture;
using testsupport::VirtualClock;

namespace
{
using Lines = std::vector<std::string>;

juce::StringArray childTool (std::initializer_list<const char*> words)
{
    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                    .getSiblingFile ("child-tool.exe")
                                    .getFullPathName() };

    for (const auto* word : words)
        command.add (word);

    return command;
}

std::optional<std::wstring> ownVariable (const wchar_t* name)
{
    wchar_t value[256] {};
    ::SetLastError (ERROR_SUCCESS);

    if (::GetEnvironmentVariableW (name, value, 256) == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;

    return std::wstring (value);
}

/** The variables this test sets in its own process, as they were before it. */
class OwnEnvironment final
{
public:
    OwnEnvironment()
    {
        ::SetEnvironmentVariableW (L"TERM", L"xterm-256color");
        ::SetEnvironmentVariableW (L"NO_COLOR", nullptr);
        ::SetEnvironmentVariableW (L"SENTROX_TEST_KEPT", L"kept");
    }

    ~OwnEnvironment()
    {
        ::SetEnvironmentVariableW (L"TERM", term ? term->c_str() : nullptr);
        ::SetEnvironmentVariableW (L"NO_COLOR", noColor ? noColor->c_str() : nullptr);
        ::SetEnvironmentVariableW (L"SENTROX_TEST_KEPT", nullptr);
    }

private:
    const std::optional<std::wstring> term = ownVariable (L"TERM");
    const std::optional<std::wstring> noColor = ownVariable (L"NO_COLOR");
};
} // namespace

// The flashers' plain output reaches the child over this process's environment, which is as it was once
// the child has started; a clean environment, which only pkexec asks for, is refused rather than half given.
TEST (WindowsSubprocess, StartsTheChildWithTheEnvironmentGiven)
{
    ASSERT_TRUE (juce::File (childTool ({})[0]).existsAsFile());
    const VirtualClock clock (20ms);
    const OwnEnvironment own;
    LogCapture log;

    const struct
    {
        ChildEnvironment environment;
        int exitCode;
        const char* output;
    } cases[] = {
        { {}, 0, "xterm-256color|unset|kept" },
        { flashtool::plainOutput(), 0, "dumb|1|kept" },
        { { false, { { "TERM", "dumb" }, { "NO_COLOR", "" } } }, 0, "dumb||kept" },
        { { true, { { "NO_COLOR", "1" } } }, -1, "" },
    };

    for (const auto& c : cases)
    {
        const auto [exitCode, output] = executeCmdAndGetOutput (childTool ({ "env" }), {}, c.environment);
        EXPECT_EQ (exitCode, c.exitCode) << c.output;
        EXPECT_EQ (output, c.output);
        EXPECT_EQ (ownVariable (L"TERM"), std::wstring (L"xterm-256color")) << c.output;
        EXPECT_EQ (ownVariable (L"NO_COLOR"), std::nullopt) << c.output;
    }

    EXPECT_NE (log.text().find ("subprocess not started: its environment cannot be given on Windows"),
               std::string::npos);
}

// The child gets each argument as given, also one with blanks, quotes or a trailing backslash, and the log
// gives the very line it was started with.
TEST (WindowsSubprocess, TheChildGetsTheArgumentsAsGivenAndTheLogItsLine)
{
    const VirtualClock clock (20ms);
    LogCapture log;
    const juce::StringArray words { "C:\\Program Files\\", "a b", "say \"hi\"", "", "a\\\\\"b", "plain" };
    auto command = childTool ({ "args" });
    command.addArray (words);

    const auto [exitCode, output] = executeCmdAndGetOutput (command, {});

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (output, words.joinIntoString ("\037") + "\037");
    EXPECT_EQ (log.take().at (0), "[INFO ] " + subprocess::windowsCommandLine (command));
}

// Windows has no signals: the exit code is the result, and a child that the runner kills after its budget
// never reads as the 0 of a good end.
TEST (WindowsSubprocess, TheExitCodeIsTheResultAndAKillIsItsOwn)
{
    const VirtualClock clock (20ms);
    LogCapture log;

    const struct
    {
        juce::StringArray command;
        int exitCode;
        const char* output;
    } cases[] = {
        { childTool ({ "exit", "0" }), 0, "ending" },
        { childTool ({ "exit", "133" }), 133, "ending" },
        { childTool ({ "exit", "3221225477" }), static_cast<int> (0xC0000005u), "ending" }, // a crash's code
        { childTool ({ "hang" }), process_tree::killedExitCode, "hanging" },
    };

    for (const auto& c : cases)
    {
        const auto result = runCommand (c.command, {});
        EXPECT_EQ (result.exitCode, c.exitCode) << c.command.joinIntoString (" ");
        EXPECT_EQ (result.signal, std::nullopt);
        EXPECT_EQ (result.output, c.output);
    }

    const auto lines = log.take();
    EXPECT_EQ (
        std::count (lines.begin(), lines.end(), "[WARN ] subprocess killed: still running after 120000 ms"),
        1);
}

// The output of a child that ends at once is all there, every time: the read that sees the pipe empty may
// come just before the child's last write and its end.
TEST (WindowsSubprocess, KeepsTheLastOutputOfAChildThatEndsAtOnce)
{
    const VirtualClock clock (20ms);
    const LogCapture log;
    int whole = 0;

    // Without the second read, about one run in a hundred lost its output under Wine.
    for (int run = 0; run < 100; ++run)
        whole += runCommand (childTool ({ "exit", "0" }), {}).output == "ending" ? 1 : 0;

    EXPECT_EQ (whole, 100);
}
