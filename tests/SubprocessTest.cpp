#include "wrapper/Subprocess.h"
#include "wrapper/ToolOutputText.h"
#include "wrapper/ToolRunGate.h"

#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::FakeTool;
using testsupport::Handshake;
using testsupport::LogCapture;
using testsupport::TempFolder;
using testsupport::VirtualClock;

namespace
{
using Lines = std::vector<std::string>;

struct PercentCase
{
    const char* text;
    int percent;
};

void PrintTo (const PercentCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

// clang-format off
const PercentCase kPercentCases[] = {
    { "",                                        -1 },
    { "Download done",                           -1 },
    { "42",                                      -1 }, // a number without a sign
    { "%",                                       -1 },
    { "   %",                                    -1 }, // only blanks before the sign
    { "abc %",                                   -1 }, // a non-digit before the blanks
    { "45%",                                     45 },
    { "[=====] 45%",                             45 },
    { "[=====]45%",                              45 },
    { "Writing at 0x00010000... (45 %)",         45 },
    { "Writing ... (7 %)",                        7 },
    { "0%",                                       0 },
    { "007%",                                     7 },
    { "12% 50%   100%",                         100 }, // the last one counts
    { "30% then 250%",                           30 }, // above 100 is skipped for an earlier one
    { "99999999999999999999%",                   -1 }, // far above 100, not a wrapped number
    { "v1.2%",                                    1 }, // decimals count by their whole part
    { "Writing at 0x00010000 [==========>                   ]  45.2% 16384/65536 bytes... ", 45 },
    { "\r\x1b[KWriting at 0x00008000 [=>    ]   3.1% 1024/3072 bytes... \x1b[F", 3 },
    { "[==============================] 100.0% 65536/65536 bytes... ",  100 },
    { "0.5%",                                     0 },
    { ".5%",                                      5 }, // no whole part before the point
};
// clang-format on

class ProgressPercentTest : public testing::TestWithParam<PercentCase>
{
};

TEST_P (ProgressPercentTest, GivesTheLastPercentageUpToAHundred)
{
    EXPECT_EQ (parseProgressPercent (GetParam().text), GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P (Subprocess, ProgressPercentTest, testing::ValuesIn (kPercentCases));

/** Whether the process runs; a killed one that whoever adopted it has not reaped yet does not. */
bool isAlive (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;

    if (! std::getline (stat, line))
        return false;

    const auto end = line.rfind (')');
    return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

/** A killed process is gone a moment after the signal is sent, not at once. */
bool goesWithinSeconds (int pid, int seconds)
{
    for (int waited = 0; waited < seconds * 100 && isAlive (pid); ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return ! isAlive (pid);
}

//==============================================================================
class SubprocessTest : public testing::Test
{
protected:
    FakeTool tool (const std::string& body) const { return FakeTool (folder.path(), "tool", body); }

    static std::string commandLine (const FakeTool& tool)
    {
        return "[INFO ] " + testsupport::loggedPath (tool.path());
    }

    static juce::StringArray commandOf (const FakeTool& tool) { return { tool.path().string() }; }

    OutputCallback collectInto (std::vector<std::string>& pieces) const
    {
        return [&pieces] (const juce::String& piece) { pieces.push_back (piece.toStdString()); };
    }

    TempFolder folder;
    LogCapture log;
};

TEST_F (SubprocessTest, PassesOutputOnWhileTheChildRunsAndLogsItAll)
{
    const VirtualClock clock (20ms);
    const Handshake steps (folder.path());
    // The child ends only once its second piece has arrived, so that both come while it runs.
    const auto fake =
        tool ("printf one; " + steps.waitFor (1) + "; printf two; " + steps.waitFor (2) + "; exit 3");
    std::vector<std::string> pieces;

    const auto [exitCode, output] =
        executeCmdAndGetOutput (commandOf (fake),
                                [&] (const juce::String& piece)
                                {
                                    pieces.push_back (piece.toStdString());
                                    steps.letOn (static_cast<int> (pieces.size()));
                                });

    EXPECT_EQ (exitCode, 3);
    EXPECT_EQ (output, "onetwo");
    EXPECT_EQ (pieces, (Lines { "one", "two" }));
    EXPECT_EQ (log.take(), (Lines { commandLine (fake), "[INFO ] subprocess chunk: 3 bytes",
                                    "[INFO ] subprocess chunk: 3 bytes", "[INFO ] onetwo",
                                    "[INFO ] ====================" }));
}

// A tool may print bytes that are not UTF-8, and a read may cut a character in two: the text stays valid.
TEST_F (SubprocessTest, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    // The two bytes of the a-umlaut land in two reads.
    const VirtualClock clock (20ms);
    const Handshake steps (folder.path());
    const auto fake =
        tool ("printf 'dfu-util: \\377 45%%\\303'; " + steps.waitFor (1) + "; printf '\\244 done'");
    const std::string replacement = "\xEF\xBF\xBD";
    std::vector<std::string> pieces;

    const auto [exitCode, output] = executeCmdAndGetOutput (commandOf (fake),
                                                            [&] (const juce::String& piece)
                                                            {
                                                                pieces.push_back (piece.toStdString());
                                                                steps.letOn (1);
                                                            });

    EXPECT_EQ (pieces, (Lines { "dfu-util: " + replacement + " 45%" + replacement, replacement + " done" }));
    EXPECT_EQ (output.toStdString(), "dfu-util: " + replacement + " 45%\xC3\xA4 done");
}

TEST (ToolOutputText, ReplacesEachByteOutsideAValidSequence)
{
    const std::string r = "\xEF\xBF\xBD";
    const std::string valid = "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x94\x8C"; // two, three and four bytes
    const struct
    {
        std::string bytes;
        std::string text;
    } cases[] = {
        // clang-format off
        { valid,              valid },
        { "\xC3\x41",         r + "A" },           // a lead byte does not swallow the ASCII after it
        { "45%\xE2\x82",      "45%" + r + r },     // cut off at the end
        { "\xC0\xAF",         r + r },             // overlong
        { "\xED\xA0\x80",     r + r + r },         // surrogate
        { "\xF4\x90\x80\x80", r + r + r + r },     // past U+10FFFF
        { "\x80\xFF",         r + r },             // a stray continuation byte, a byte that never leads
        // clang-format on
    };

    for (const auto& c : cases)
        EXPECT_EQ (toolOutputText (c.bytes).toStdString(), c.text) << testing::PrintToString (c.bytes);
}

TEST_F (SubprocessTest, WithoutACallbackLogsNoChunks)
{
    const VirtualClock clock (20ms);
    const auto fake = tool ("printf quiet; sleep 0.2");

    const auto [exitCode, output] = executeCmdAndGetOutput (commandOf (fake), {});

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (output, "quiet");
    EXPECT_EQ (log.take(), (Lines { commandLine (fake), "[INFO ] quiet", "[INFO ] ====================" }));
}

TEST_F (SubprocessTest, ArgumentsArriveAsGiven)
{
    const VirtualClock clock (20ms);
    const auto fake = tool ("");
    auto command = commandOf (fake);
    command.add ("a path/with blanks");
    addWords (command, "--connect-attempts 8  read_mac");

    executeCmdAndGetOutput (command, {});

    ASSERT_EQ (fake.runs().size(), 1u);
    EXPECT_EQ (fake.runs()[0],
               (Lines { fake.path().string(), "a path/with blanks", "--connect-attempts", "8", "read_mac" }));
    // Quoted where a word needs it, so that the line can be copied and run.
    EXPECT_EQ (log.take()[0], commandLine (fake) + " 'a path/with blanks' --connect-attempts 8 read_mac");
}

TEST_F (SubprocessTest, KillsAChildThatOutrunsTheBudgetAndReturnsItsOutputSoFar)
{
    const VirtualClock clock (10ms);
    const auto pidFile = folder.path() / "pid";
    const auto fake =
        tool ("printf partial; echo $$ > " + FakeTool::quoted (pidFile.string()) + "; exec sleep 60");
    std::vector<std::string> pieces;

    const auto [exitCode, output] = executeCmdAndGetOutput (commandOf (fake), collectInto (pieces));

    EXPECT_EQ (exitCode, 128 + SIGKILL); // never the 0 of a good end
    EXPECT_EQ (output, "partial");
    EXPECT_EQ (pieces, Lines { "partial" });
    EXPECT_EQ (clock.slept(), 120000ms);
    EXPECT_EQ (log.take(), (Lines { commandLine (fake), "[INFO ] subprocess chunk: 7 bytes",
                                    "[WARN ] subprocess killed: still running after 120000 ms",
                                    "[INFO ] partial", "[INFO ] ====================" }));

    // Killed and reaped: not even a zombie is left under that id.
    const auto pid = std::atoi (testsupport::readFile (pidFile).c_str());
    ASSERT_GT (pid, 0);
    EXPECT_EQ (::kill (pid, 0), -1);
    EXPECT_EQ (errno, ESRCH);
}

// A tool run by a script may hang in a process the script started, which holds the output open: that one
// goes too, so that it neither keeps the device nor outlives the run.
TEST_F (SubprocessTest, AKilledChildTakesTheProcessesItStartedWithIt)
{
    const VirtualClock clock (10ms);
    const auto pidFile = folder.path() / "pid";
    const auto fake =
        tool ("printf partial; sleep 60 & echo $! > " + FakeTool::quoted (pidFile.string()) + "; wait");

    const auto [exitCode, output] = executeCmdAndGetOutput (commandOf (fake), {});

    EXPECT_EQ (output, "partial");
    EXPECT_EQ (log.take(),
               (Lines { commandLine (fake), "[WARN ] subprocess killed: still running after 120000 ms",
                        "[INFO ] partial", "[INFO ] ====================" }));

    const auto pid = std::atoi (testsupport::readFile (pidFile).c_str());
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (goesWithinSeconds (pid, 5));
}

// A child that a signal ends (pkexec's terminal prompt aborts on the end of its input) never reads as the
// 0 of a good end, and is told apart from one that exits with the same number.
TEST_F (SubprocessTest, ADeathByASignalIsItsOwnResult)
{
    const VirtualClock clock (20ms);
    const struct
    {
        const char* body;
        int exitCode;
        std::optional<int> signal;
        const char* logLine; // before the output's
    } cases[] = {
        { "printf dying; kill -s TRAP $$", 128 + SIGTRAP, SIGTRAP,
          "[WARN ] subprocess ended by signal 5 (SIGTRAP)" },
        { "printf dying; sleep 0.2; kill -s KILL $$", 128 + SIGKILL, SIGKILL,
          "[WARN ] subprocess ended by signal 9 (SIGKILL)" },
        { "printf dying; exec kill -s PIPE $$", 128 + SIGPIPE, SIGPIPE,
          "[WARN ] subprocess ended by signal 13 (SIGPIPE)" },
        { "printf dying; exit 133", 133, std::nullopt, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto fake = tool (c.body);
        const auto result = runCommand (commandOf (fake), {});

        EXPECT_EQ (result.exitCode, c.exitCode) << c.body;
        EXPECT_EQ (result.signal, c.signal) << c.body;
        EXPECT_EQ (result.output, "dying") << c.body;
        EXPECT_EQ (std::get<0> (executeCmdAndGetOutput (commandOf (fake), {})), c.exitCode) << c.body;

        auto expected = Lines { commandLine (fake) };
        if (c.logLine != nullptr)
            expected.push_back (c.logLine);
        expected.insert (expected.end(), { "[INFO ] dying", "[INFO ] ====================" });
        const auto lines = log.take();
        ASSERT_EQ (lines.size(), 2 * expected.size()) << c.body;
        EXPECT_EQ (Lines (lines.begin(), lines.begin() + static_cast<long> (expected.size())), expected)
            << c.body;
    }
}

// The environment given is the child's, whatever the program's path holds; the command line logged is the
// program's own.
TEST_F (SubprocessTest, StartsTheChildWithTheEnvironmentGiven)
{
    const VirtualClock clock (20ms);
    const auto* term = std::getenv ("TERM");
    const std::optional<std::string> previousTerm =
        term != nullptr ? std::optional<std::string> (term) : std::nullopt;
    ASSERT_EQ (::setenv ("SENTROX_TEST_KEPT", "kept", 1), 0);
    ASSERT_EQ (::setenv ("TERM", "xterm-256color", 1), 0);
    const auto oddFolder = folder.path() / "a=b c";
    std::filesystem::create_directory (oddFolder);
    const auto body = std::string ("printf '%s|%s|%s|%s' \"${TERM-unset}\" \"${NO_COLOR-unset}\" "
                                   "\"${SENTROX_TEST_KEPT-unset}\" \"$1\"");
    const FakeTool plain (folder.path(), "tool", body), odd (oddFolder, "tool", body);
    const ChildEnvironment over { false, { { "TERM", "dumb" }, { "NO_COLOR", "1" } } };
    const ChildEnvironment clean { true, { { "PATH", "/usr/bin:/bin" }, { "NO_COLOR", "" } } };

    const struct
    {
        const FakeTool& tool;
        const ChildEnvironment& environment;
        const char* output;
    } cases[] = {
        { plain, {}, "xterm-256color|unset|kept|x=1" },
        { plain, over, "dumb|1|kept|x=1" },
        { plain, clean, "unset||unset|x=1" },
        { odd, over, "dumb|1|kept|x=1" },
        { odd, clean, "unset||unset|x=1" },
    };

    for (const auto& c : cases)
    {
        auto command = commandOf (c.tool);
        command.add ("x=1");
        EXPECT_EQ (std::get<1> (executeCmdAndGetOutput (command, {}, c.environment)), c.output)
            << c.tool.path() << " " << c.output;
        EXPECT_EQ (log.take().at (0), commandLine (c.tool) + " x=1");
        EXPECT_EQ (c.tool.runs().back(), (Lines { c.tool.path().string(), "x=1" }));
    }

    ::unsetenv ("SENTROX_TEST_KEPT");

    if (previousTerm)
        ::setenv ("TERM", previousTerm->c_str(), 1);
    else
        ::unsetenv ("TERM");
}

TEST_F (SubprocessTest, AProgramThatIsNotThereIsNotStarted)
{
    const auto missing = (folder.path() / "missing").string();

    const auto [exitCode, output] = executeCmdAndGetOutput ({ missing, "-l" }, {});

    EXPECT_EQ (exitCode, -1);
    EXPECT_EQ (output, "");
    EXPECT_EQ (log.take(), (Lines { "[INFO ] " + missing + " -l",
                                    "[WARN ] subprocess not started: " + missing + " is not there" }));

    // Nor tried again: the log says it once.
    const VirtualClock clock (20ms);
    const auto began = vl::clock::now();
    EXPECT_FALSE (runUntilOutputContains ({ missing, "-l" }, "", 1, {}));
    EXPECT_EQ (log.take(), (Lines { "[INFO ] " + missing + " -l",
                                    "[WARN ] subprocess not started: " + missing + " is not there" }));
    EXPECT_EQ (vl::clock::now(), began);
}

// A tool that wrote more than is kept must not be held up by a full pipe: it runs to its end.
TEST_F (SubprocessTest, KeepsTheFirst65535BytesAndReadsTheRest)
{
    const VirtualClock clock (20ms);
    const auto finished = folder.path() / "finished";
    const auto fake = tool ("head -c 204800 /dev/zero | tr '\\0' x; printf END; : > " +
                            FakeTool::quoted (finished.string()));
    std::size_t passedOn = 0;

    const auto [exitCode, output] = executeCmdAndGetOutput (commandOf (fake), [&] (const juce::String& piece)
                                                            { passedOn += piece.length(); });

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (output.toStdString(), std::string (65535, 'x'));
    EXPECT_EQ (passedOn, 65535u);
    EXPECT_TRUE (std::filesystem::exists (finished));
    EXPECT_LT (clock.slept(), 120000ms);

    // The log says where the kept output was cut.
    const auto lines = log.take();
    ASSERT_GE (lines.size(), 2u);
    EXPECT_EQ (lines[lines.size() - 2],
               "[INFO ] subprocess output cut: 139268 bytes past the first 65535 not kept");
}

TEST_F (SubprocessTest, RetriesUntilTheOutputHoldsTheSuccessText)
{
    const VirtualClock clock (20ms);
    const auto fake = tool (R"(if [ "$run" -ge 2 ]; then echo "All done"; else echo "Not yet"; fi)");
    std::vector<std::string> pieces;

    EXPECT_TRUE (runUntilOutputContains (commandOf (fake), "All done", 1, collectInto (pieces)));
    EXPECT_EQ (fake.runs().size(), 2u);
    EXPECT_EQ (pieces, (Lines { "Not yet\n", "All done\n" }));
}

TEST_F (SubprocessTest, GivesUpAfterRetriesPlusOneRuns)
{
    const VirtualClock clock (20ms);
    const auto fake = tool ("echo all done");

    EXPECT_FALSE (runUntilOutputContains (commandOf (fake), "All done", 2, {}));
    EXPECT_EQ (fake.runs().size(), 3u);
}

TEST_F (SubprocessTest, AnEmptySuccessTextMatchesAtOnce)
{
    const VirtualClock clock (20ms);
    const auto fake = tool ("exit 1");

    EXPECT_TRUE (runUntilOutputContains (commandOf (fake), "", 1, {}));
    EXPECT_EQ (fake.runs().size(), 1u);
}

// A process that the tool left behind may keep the output open; the run still ends.
TEST_F (SubprocessTest, DoesNotWaitForAProcessTheChildLeftBehind)
{
    const VirtualClock clock (20ms);
    const auto fake = tool ("printf started; sleep 3 &");

    const auto [exitCode, output] = executeCmdAndGetOutput (commandOf (fake), {});

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (output, "started");
}

// The program closing during a write: the run that was going is read and logged to its end, and neither
// its second attempt nor any later run begins.
TEST_F (SubprocessTest, ARunGoingWhenTheGateClosesEndsAndNoneBeginsAfterIt)
{
    const VirtualClock clock (20ms);
    const Handshake steps (folder.path());
    const auto fake = tool ("echo 'Writing at 0x00010000... (12 %)'; " + steps.waitFor (1) +
                            "; echo 'Writing at 0x00010000... (100 %)'; echo 'The chip stopped responding.'");
    auto& gate = toolRunGate();
    std::atomic<bool> going { false };
    bool succeeded = true;

    std::thread task (
        [&]
        {
            succeeded = runUntilOutputContains (commandOf (fake), "Hash of data verified.", 1,
                                                [&] (const juce::String&) { going = true; });
        });

    // The first attempt is going once its first line has been read.
    for (int waited = 0; ! going && waited < 1000; ++waited)
        std::this_thread::sleep_for (10ms);

    ASSERT_TRUE (going);
    gate.close();
    EXPECT_EQ (gate.runsGoing(), 1);
    EXPECT_FALSE (gate.waitUntilNoneGoing (0ms));
    steps.letOn (1);
    task.join();

    EXPECT_FALSE (succeeded);
    EXPECT_EQ (fake.runs().size(), 1u);
    EXPECT_TRUE (gate.waitUntilNoneGoing (0ms));
    // The whole output and the separator, then the refused second attempt.
    const auto text = log.text();
    EXPECT_NE (text.find ("(100 %)\nThe chip stopped responding.\n\n"), std::string::npos) << text;
    const auto lines = log.take();
    ASSERT_GE (lines.size(), 2u);
    EXPECT_EQ (lines[lines.size() - 2], "[INFO ] ====================");
    EXPECT_EQ (lines.back(),
               "[WARN ] subprocess not started, the program is closing: " + fake.path().string());

    // Nor any later run, of any tool.
    EXPECT_EQ (executeCmdAndGetOutput (commandOf (fake), {}), std::make_tuple (-1, juce::String()));
    EXPECT_EQ (fake.runs().size(), 1u);

    gate.reopenForTests();
}

namespace
{
/** Whether a thread of this process sleeps in the kernel, as a blocked wait does. */
bool isAsleep (pid_t thread)
{
    std::ifstream file ("/proc/self/task/" + std::to_string (thread) + "/stat");
    const std::string stat { std::istreambuf_iterator<char> (file), {} };
    const auto nameEnd = stat.rfind (')'); // the thread's name may hold spaces and brackets
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S';
}
} // namespace

// The closed program's wait for its tool ends as the last run does, not at its limit.
TEST (ToolRunGateTest, AWaiterWakesAsTheLastRunLeaves)
{
    ToolRunGate gate;
    std::optional<ToolRunGate::Pass> first (gate.enter()), last (gate.enter());
    constexpr auto limit = 60s;
    std::atomic<pid_t> waiter { 0 };
    std::atomic<bool> returned { false };
    bool noneGoing = false;
    std::chrono::steady_clock::duration waited {};

    std::thread waiting (
        [&]
        {
            waiter = ::gettid();
            const auto start = std::chrono::steady_clock::now();
            noneGoing = gate.waitUntilNoneGoing (limit);
            waited = std::chrono::steady_clock::now() - start;
            returned = true;
        });

    const auto waitUntilAsleep = [&]
    {
        while (waiter == 0 || ! (isAsleep (waiter) || returned))
            std::this_thread::yield();
    };

    waitUntilAsleep();
    first.reset();
    waitUntilAsleep();
    EXPECT_FALSE (returned); // a run still goes

    last.reset();
    waiting.join();
    EXPECT_TRUE (noneGoing);
    EXPECT_LT (waited, limit / 2);
}

TEST_F (SubprocessTest, PowerShellRunsOneScriptArgumentAndTrimsTheAnswer)
{
    const VirtualClock clock (20ms);
    const FakeTool shell (folder.path(), "powershell", R"(printf '  USB\\VID_7B3E&PID_0506\\5&1 \r\n')");
    const testsupport::PathPrefix onPath (folder.path());
    ASSERT_TRUE (onPath.isSet());
    const auto script = juce::String ("(Get-PnpDevice -InstanceId 'USB\\VID_7B3E*').InstanceId");

    EXPECT_EQ (runPowerShell (script), "USB\\VID_7B3E&PID_0506\\5&1");
    ASSERT_EQ (shell.runs().size(), 1u);
    EXPECT_EQ (shell.runs()[0], (Lines { shell.path().string(), "-Command", script.toStdString() }));
}

TEST_F (SubprocessTest, AFailedPowerShellScriptAnswersNothing)
{
    const VirtualClock clock (20ms);
    const FakeTool shell (
        folder.path(), "powershell",
        R"(printf 'Get-PnpDeviceProperty : No matching Win32_PnPEntity objects found\r\n'; exit 1)");
    const testsupport::PathPrefix onPath (folder.path());
    ASSERT_TRUE (onPath.isSet());

    EXPECT_EQ (
        runPowerShell ("(Get-PnpDeviceProperty -InstanceId 'USB\\X' -KeyName 'DEVPKEY_Device_Parent').Data"),
        "");
    EXPECT_EQ (shell.runs().size(), 1u);
}

TEST (AppDirectory, IsTheFolderOfTheRunningExecutable)
{
    EXPECT_EQ (appDirectory(),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
    EXPECT_TRUE (appDirectory().getChildFile ("sentrox_threaded_tests").existsAsFile()); // its own program
}
} // namespace
