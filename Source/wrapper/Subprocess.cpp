#include "Subprocess.h"
#include "FolderOverride.h"
#include "ProcessTree.h"
#include "QuotedCommand.h"
#include "ToolOutputText.h"
#include "ToolRunGate.h"

#if JUCE_WINDOWS
#include "windows/StartEnvironment.h"
#endif

#include "vl/Clock.h"
#include "vl/log/Logger.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string.h>
#include <string>
#include <thread>
#include <utility>

namespace
{
using namespace std::chrono_literals;

constexpr std::size_t outputCapacity = 65535; // a 64 KiB buffer less its terminating zero
constexpr auto pollInterval = 500ms;
constexpr auto pollBudget = 120000ms;
constexpr auto retryPause = 500ms;

// A child that has ended closes its output at once, unless a process it started still holds it.
constexpr auto endOfOutputWait = 1000ms;
constexpr int reapWaitMs = 1000;

/** One child and the output that its reader thread collects. The reader shares ownership, so one left
    waiting on a pipe that an orphaned grandchild keeps open frees nothing under the call or itself. */
struct ChildRun
{
    explicit ChildRun (const std::vector<OutputRule>& rules) : judge (rules) {}

    juce::ChildProcess process;

    std::mutex mutex; // guards everything below
    std::condition_variable outputEnded;
    std::string pending;  // kept and not yet taken
    std::size_t kept = 0; // all bytes kept so far, at most outputCapacity
    std::size_t dropped = 0;
    bool endReached = false;
    OutputJudge judge; // sees every byte, kept or dropped

    /** Runs on the reader thread until the end of the output. */
    static void readAll (std::shared_ptr<ChildRun> run)
    {
        for (;;)
        {
            // A one-byte read returns as soon as anything is there; stdio buffers the pipe underneath.
            char byte = 0;
            auto count = run->process.readProcessOutput (&byte, 1);
#if JUCE_WINDOWS
            // JUCE's read on Windows ends once the child has, also where it looked at the pipe just before
            // the child's last write: all the child wrote is in the pipe by now, and a second read takes it.
            if (count <= 0)
                count = run->process.readProcessOutput (&byte, 1);
#endif

            const std::lock_guard lock (run->mutex);

            if (count <= 0)
            {
                run->endReached = true;
                run->outputEnded.notify_all();
                return;
            }

            run->judge.feed (byte);

            // Past the cap the byte is dropped, but still read: a child must never block on a full pipe.
            if (run->kept < outputCapacity)
            {
                run->pending.push_back (byte);
                ++run->kept;
            }
            else
            {
                ++run->dropped;
            }
        }
    }

    /** What has been kept since the last call, without waiting. */
    std::string take()
    {
        const std::lock_guard lock (mutex);
        return std::exchange (pending, {});
    }

    bool waitForEnd (std::chrono::milliseconds limit)
    {
        std::unique_lock lock (mutex);
        return outputEnded.wait_for (lock, limit, [this] { return endReached; });
    }

    bool ruleMet()
    {
        const std::lock_guard lock (mutex);
        return judge.satisfied();
    }

    std::size_t droppedSoFar()
    {
        const std::lock_guard lock (mutex);
        return dropped;
    }
};

struct RunResult
{
    ChildResult child;
    bool ruleMet = false;
    bool missing = false; // the program named by its path is not there
};

#if ! JUCE_WINDOWS
/** The command as it is started: through env where the environment differs from this process's. */
juce::StringArray startedCommand (const juce::StringArray& command, const ChildEnvironment& environment)
{
    if (! environment.clean && environment.variables.empty())
        return command;

    juce::StringArray started { "/usr/bin/env" };

    if (environment.clean)
        started.add ("-i");

    for (const auto& [name, value] : environment.variables)
        started.add (juce::String (name) + "=" + juce::String (value));

    // env takes any word with a '=' in it for one more variable, also a program's path: the shell's exec
    // takes it for what it is.
    if (command[0].containsChar ('='))
        started.addArray ({ "/bin/sh", "-c", "exec \"$0\" \"$@\"" });

    started.addArray (command);
    return started;
}

juce::String signalName (int signal)
{
    const char* abbreviation = ::sigabbrev_np (signal);
    return abbreviation != nullptr ? juce::String ("SIG") + abbreviation : juce::String ("unknown");
}
#endif

/** Starts the child with the environment given: on Windows set in this process around the start, as JUCE's
    child takes this process's own; elsewhere through env. */
bool start (juce::ChildProcess& process, const juce::StringArray& command,
            const ChildEnvironment& environment)
{
    constexpr auto streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr;
#if JUCE_WINDOWS
    const StartEnvironment set (environment);

    if (! set.isSet())
    {
        vl::log::logger().error ("subprocess not started: its environment cannot be given on Windows");
        return false;
    }

    // JUCE's own joining leaves a backslash before a closing quote to escape it: the line is formed here, as
    // the log gives it.
    return process.start (juce::String (subprocess::windowsCommandLine (command)), streams);
#else
    return process.start (startedCommand (command, environment), streams);
#endif
}

/** Whether the program can be started at all: one named by a path must be there. The child would
    otherwise end at once with an exit code of its own and no output. */
bool canStart (const juce::StringArray& command)
{
    const auto& program = command[0];

    if (program.isEmpty())
        return false;

    return ! program.containsChar (juce::File::getSeparatorChar()) ||
           juce::File::getCurrentWorkingDirectory().getChildFile (program).existsAsFile();
}

RunResult run (const juce::StringArray& command, const OutputCallback& onOutput,
               const std::vector<OutputRule>& rules, const ChildEnvironment& environment)
{
    // Held until the output is logged: a program that is closing waits for this run to end.
    const auto pass = toolRunGate().enter();

    if (! pass)
    {
        vl::log::logger().warn ("subprocess not started, the program is closing: {}",
                                subprocess::loggedCommand (command));
        return {};
    }

    vl::log::logger().info ("{}", subprocess::loggedCommand (command));

    if (! canStart (command))
    {
        vl::log::logger().warn ("subprocess not started: {} is not there", command[0].toStdString());
        RunResult result;
        result.missing = true;
        return result;
    }

    auto child = std::make_shared<ChildRun> (rules);

    const auto earlierChildren = process_tree::childrenOfThisThread();

    if (! start (child->process, command, environment))
        return {};

    const auto childId = process_tree::startedSince (earlierChildren);

    std::thread reader (ChildRun::readAll, child);
    std::string output;

    // isRunning() reaps the child once it has ended, and after a signal gives no trace of it: the ending is
    // looked at first, while the child is still there to look at. Asked again after the reaping, isRunning()
    // resets the exit code to 0.
    std::optional<process_tree::Ending> ending;
    const auto isRunning = [&] (std::chrono::milliseconds wait)
    {
        if (childId && ! ending)
            ending = process_tree::endingOf (*childId, wait);

        return (childId && ! ending) || child->process.isRunning();
    };

    auto running = isRunning (0ms);

    if (running)
    {
        for (auto polled = 0ms; polled < pollBudget;)
        {
            vl::clock::sleepFor (pollInterval);
            polled += pollInterval;

            const auto piece = child->take();

            if (! piece.empty())
            {
                if (onOutput)
                {
                    vl::log::logger().info ("subprocess chunk: {} bytes", piece.size());
                    onOutput (toolOutputText (piece));
                }

                output += piece;
            }

            running = isRunning (0ms);

            if (! running)
                break;
        }
    }

    if (! running)
        child->waitForEnd (endOfOutputWait);

    if (const auto rest = child->take(); ! rest.empty())
    {
        if (onOutput)
            onOutput (toolOutputText (rest));

        output += rest;
    }

    if (running)
    {
        vl::log::logger().warn ("subprocess killed: still running after {} ms", pollBudget.count());

        // Without the child's id only the child itself is killed.
        if (childId)
            process_tree::killTree (*childId);
        child->process.kill();
        isRunning (std::chrono::milliseconds (reapWaitMs));
        child->process.waitForProcessToFinish (reapWaitMs);
        child->waitForEnd (endOfOutputWait);
    }

    RunResult result;
    result.child.output = toolOutputText (output);
    result.ruleMet = child->ruleMet();

    if (ending && ending->signal)
    {
        result.child.signal = ending->signal;
        result.child.exitCode = 128 + *ending->signal;
    }
    else if (running)
    {
        // Killed here: the kill's own result, also where nothing says how the child ended (JUCE's kill on
        // Windows leaves 0).
        result.child.exitCode = process_tree::killedExitCode;
    }
    else
    {
        result.child.exitCode = static_cast<int> (child->process.getExitCode());
    }

    if (child->waitForEnd (0ms))
        reader.join();
    else
        reader.detach();

#if ! JUCE_WINDOWS
    if (result.child.signal && ! running)
        vl::log::logger().warn ("subprocess ended by signal {} ({})", *result.child.signal,
                                signalName (*result.child.signal).toStdString());
#endif

    vl::log::logger().info ("{}", result.child.output.toStdString());

    // The kept output may end within a line: say that it was cut, and by how much.
    if (const auto dropped = child->droppedSoFar(); dropped > 0)
        vl::log::logger().info ("subprocess output cut: {} bytes past the first {} not kept", dropped,
                                outputCapacity);

    vl::log::logger().info ("====================");
    return result;
}

// Never destroyed, like the log: a task left running while the process ends may still ask.
FolderOverride& appDirectoryOverride()
{
    static auto& instance = *new FolderOverride;
    return instance;
}
} // namespace

std::chrono::milliseconds longestRun()
{
    // The budget, then the drain, the kill's two waits for the reaping and the output's end that follow it.
    return pollBudget + 2 * endOfOutputWait + 2 * std::chrono::milliseconds (reapWaitMs);
}

void addWords (juce::StringArray& command, const juce::String& words)
{
    auto list = juce::StringArray::fromTokens (words, " ", "");
    list.removeEmptyStrings();
    command.addArray (list);
}

std::tuple<int, juce::String> executeCmdAndGetOutput (const juce::StringArray& command,
                                                      const OutputCallback& onOutput,
                                                      const ChildEnvironment& environment)
{
    auto result = runCommand (command, onOutput, environment);
    return { result.exitCode, std::move (result.output) };
}

ChildResult runCommand (const juce::StringArray& command, const OutputCallback& onOutput,
                        const ChildEnvironment& environment)
{
    return run (command, onOutput, {}, environment).child;
}

bool runUntilOutputContains (const juce::StringArray& command, const juce::String& successText, int retries,
                             const OutputCallback& onOutput, const ChildEnvironment& environment)
{
    return runUntilOutputSatisfies (command, { OutputRule { { { successText.toStdString(), 1 } }, {} } },
                                    retries, onOutput, environment);
}

bool runUntilOutputSatisfies (const juce::StringArray& command, const std::vector<OutputRule>& rules,
                              int retries, const OutputCallback& onOutput,
                              const ChildEnvironment& environment)
{
    for (int attempt = 0; attempt <= retries; ++attempt)
    {
        const auto result = run (command, onOutput, rules, environment);

        if (result.ruleMet)
            return true;

        // A program that is not there will not be there half a second later.
        if (result.missing)
            return false;

        vl::clock::sleepFor (retryPause);
    }

    return false;
}

juce::String runPowerShell (const juce::String& script)
{
#if JUCE_WINDOWS
    // By its full path: Windows looks for a bare name in the working folder first, and this program runs
    // as administrator.
    const auto powershell = juce::File::getSpecialLocation (juce::File::windowsSystemDirectory)
                                .getChildFile ("WindowsPowerShell\\v1.0\\powershell.exe")
                                .getFullPathName();
#else
    const juce::String powershell = "powershell";
#endif
    const auto [exitCode, output] = executeCmdAndGetOutput ({ powershell, "-Command", script }, {});

    // A script that failed printed PowerShell's error, which is no answer.
    return exitCode == 0 ? output.trim() : juce::String();
}

int parseProgressPercent (const juce::String& text)
{
    // Digits, blanks and '%' are single bytes in UTF-8 and never part of a longer sequence.
    const auto bytes = text.toStdString();
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    int result = -1;

    for (std::size_t sign = 0; sign < bytes.size(); ++sign)
    {
        if (bytes[sign] != '%')
            continue;

        auto end = sign;

        while (end > 0 && bytes[end - 1] == ' ')
            --end;

        auto begin = end;

        while (begin > 0 && isDigit (bytes[begin - 1]))
            --begin;

        if (begin == end)
            continue;

        // A percentage with decimals ("45.2%") counts by its whole part.
        if (begin >= 2 && bytes[begin - 1] == '.' && isDigit (bytes[begin - 2]))
        {
            end = begin - 1;
            begin = end;

            while (begin > 0 && isDigit (bytes[begin - 1]))
                --begin;
        }

        int value = 0;

        for (auto i = begin; i < end && value <= 100; ++i)
            value = value * 10 + (bytes[i] - '0');

        if (value <= 100)
            result = value;
    }

    return result;
}

juce::File appDirectory()
{
    // The path the system started (/proc/self/exe on Linux), not the one typed: through a link on the
    // PATH the latter would resolve against the working directory, and tools would be run from there.
    static const auto& folder = *new juce::File (
        juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory());
    return appDirectoryOverride().orElse (folder);
}

void overrideAppDirectoryForTests (const juce::File& folder)
{
    appDirectoryOverride().set (folder);
}
