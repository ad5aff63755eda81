#include "Subprocess.h"
#include "FolderOverride.h"
#include "ToolOutputText.h"

#include "vl/Clock.h"
#include "vl/log/Logger.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#if JUCE_LINUX
#include <signal.h>
#include <unistd.h>
#endif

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

/** Tells whether a text turned up anywhere in a stream fed one byte at a time. */
class TextWatch
{
public:
    explicit TextWatch (std::string text) : wanted (std::move (text)), seen (wanted.empty()) {}

    void feed (char byte)
    {
        if (seen)
            return;

        recent.push_back (byte);

        if (recent.size() >= wanted.size() &&
            recent.compare (recent.size() - wanted.size(), wanted.size(), wanted) == 0)
            seen = true;
        else if (recent.size() >= 2 * wanted.size() + 256)
            recent.erase (0, recent.size() - wanted.size());
    }

    bool hasSeen() const noexcept { return seen; }

private:
    const std::string wanted;
    std::string recent; // the latest bytes, enough to hold a match that spans two reads
    bool seen;
};

/** One child and the output that its reader thread collects. The reader shares ownership, so one left
    waiting on a pipe that an orphaned grandchild keeps open frees nothing under the call or itself. */
struct ChildRun
{
    explicit ChildRun (std::string watchText) : watch (std::move (watchText)) {}

    juce::ChildProcess process;

    std::mutex mutex; // guards everything below
    std::condition_variable outputEnded;
    std::string pending;  // kept and not yet taken
    std::size_t kept = 0; // all bytes kept so far, at most outputCapacity
    std::size_t dropped = 0;
    bool endReached = false;
    TextWatch watch; // sees every byte, kept or dropped

    /** Runs on the reader thread until the end of the output. */
    static void readAll (std::shared_ptr<ChildRun> run)
    {
        for (;;)
        {
            // A one-byte read returns as soon as anything is there; stdio buffers the pipe underneath.
            char byte = 0;
            const auto count = run->process.readProcessOutput (&byte, 1);

            const std::lock_guard lock (run->mutex);

            if (count <= 0)
            {
                run->endReached = true;
                run->outputEnded.notify_all();
                return;
            }

            run->watch.feed (byte);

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

    bool sawWatchText()
    {
        const std::lock_guard lock (mutex);
        return watch.hasSeen();
    }

    std::size_t droppedSoFar()
    {
        const std::lock_guard lock (mutex);
        return dropped;
    }
};

#if JUCE_LINUX
using ProcessId = pid_t;

std::vector<ProcessId> readIds (const std::filesystem::path& file)
{
    std::vector<ProcessId> ids;
    std::ifstream in (file);

    for (ProcessId id = 0; in >> id;)
        ids.push_back (id);

    return ids;
}

/** The processes this thread has started and not reaped yet. */
std::vector<ProcessId> childrenOfThisThread()
{
    return readIds ("/proc/thread-self/children");
}

/** The processes that any thread of the process started and has not reaped yet. */
std::vector<ProcessId> childrenOf (ProcessId id)
{
    std::vector<ProcessId> children;
    std::error_code error;

    for (const auto& task :
         std::filesystem::directory_iterator ("/proc/" + std::to_string (id) + "/task", error))
        for (const auto child : readIds (task.path() / "children"))
            children.push_back (child);

    return children;
}

/** Gives the process a moment to take the stop signal; a zombie or a process gone will not take it. */
void waitUntilStopped (ProcessId id)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::ifstream in ("/proc/" + std::to_string (id) + "/stat");
        std::string stat;

        if (! std::getline (in, stat))
            return;

        // The state follows the command name, which is in parentheses and may hold anything.
        const auto nameEnd = stat.rfind (')');

        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size() ||
            std::string_view ("tTZX").find (stat[nameEnd + 2]) != std::string_view::npos)
            return;

        std::this_thread::sleep_for (1ms);
    }
}

/** The child that this thread started last, when exactly one is new since the snapshot before. */
std::optional<ProcessId> startedSince (const std::vector<ProcessId>& before)
{
    std::optional<ProcessId> started;

    for (const auto id : childrenOfThisThread())
    {
        if (std::find (before.begin(), before.end(), id) != before.end())
            continue;

        if (started)
            return std::nullopt;

        started = id;
    }

    return started;
}

/** Kills the process and every process below it. Each is stopped before its children are read, so that
    none can start another, or lose its parent to a kill, while the tree is gathered. None of the ids can
    be taken by another process meanwhile: each is a child that a stopped parent has not reaped. */
void killTree (ProcessId root)
{
    std::vector<ProcessId> tree { root };

    for (std::size_t i = 0; i < tree.size(); ++i)
    {
        if (::kill (tree[i], SIGSTOP) != 0)
            continue;

        waitUntilStopped (tree[i]);

        for (const auto child : childrenOf (tree[i]))
            if (std::find (tree.begin(), tree.end(), child) == tree.end())
                tree.push_back (child);
    }

    for (const auto id : tree)
        ::kill (id, SIGKILL);
}
#endif

struct RunResult
{
    int exitCode = -1;
    juce::String output;
    bool sawWatchText = false;
};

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
               const juce::String& watchText)
{
    vl::log::logger().info ("{}", command.joinIntoString (" ").toStdString());

    if (! canStart (command))
        return {};

    auto child = std::make_shared<ChildRun> (watchText.toStdString());

#if JUCE_LINUX
    const auto earlierChildren = childrenOfThisThread();
#endif

    if (! child->process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

#if JUCE_LINUX
    // Known while the child is not reaped, which only this thread does.
    const auto childId = startedSince (earlierChildren);
#endif

    std::thread reader (ChildRun::readAll, child);
    std::string output;

    // isRunning() reaps the child once it has ended; asked again after that, it resets the exit code to 0.
    auto running = child->process.isRunning();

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

            running = child->process.isRunning();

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

        // A tool run by a script may hang in a process of its own, which would keep the device and the
        // output. Without its id only the child itself is killed.
#if JUCE_LINUX
        if (childId)
            killTree (*childId);
#endif
        child->process.kill();
        child->process.waitForProcessToFinish (reapWaitMs);
        child->waitForEnd (endOfOutputWait);
    }

    RunResult result;
    result.exitCode = static_cast<int> (child->process.getExitCode());
    result.output = toolOutputText (output);
    result.sawWatchText = child->sawWatchText();

    if (child->waitForEnd (0ms))
        reader.join();
    else
        reader.detach();

    vl::log::logger().info ("{}", result.output.toStdString());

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

void addWords (juce::StringArray& command, const juce::String& words)
{
    auto list = juce::StringArray::fromTokens (words, " ", "");
    list.removeEmptyStrings();
    command.addArray (list);
}

std::tuple<int, juce::String> executeCmdAndGetOutput (const juce::StringArray& command,
                                                      const OutputCallback& onOutput)
{
    auto result = run (command, onOutput, {});
    return { result.exitCode, std::move (result.output) };
}

bool runUntilOutputContains (const juce::StringArray& command, const juce::String& successText, int retries,
                             const OutputCallback& onOutput)
{
    for (int attempt = 0; attempt <= retries; ++attempt)
    {
        if (run (command, onOutput, successText).sawWatchText)
            return true;

        vl::clock::sleepFor (retryPause);
    }

    return false;
}

juce::String runPowerShell (const juce::String& script)
{
    const auto [exitCode, output] = executeCmdAndGetOutput ({ "powershell", "-Command", script }, {});
    return output.trim();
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
