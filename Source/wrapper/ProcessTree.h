#pragma once

#include <chrono>
#include <optional>
#include <vector>

/** The processes below a child that this thread starts, so that a kill takes them all: a tool run by a
    script may hang in a process of its own, which would keep the device and the output. */
namespace process_tree
{
using ProcessId = int;

/** The processes this thread has started and not reaped yet. */
std::vector<ProcessId> childrenOfThisThread();

/** The child that this thread started last, when exactly one is new since the snapshot before. It stays
    known while the child is not reaped, which only this thread does. */
std::optional<ProcessId> startedSince (const std::vector<ProcessId>& before);

/** How a child ended: by itself with an exit code, or by a signal. */
struct Ending
{
    int exitCode = 0;
    std::optional<int> signal;
};

/** How the child of this thread has ended, waiting for that up to the given time; nothing while it runs.
    The child is looked at, not reaped: whoever started it still reaps it, and the id stays its own. An id
    that is no child of this process has ended with exit code -1. */
std::optional<Ending> endingOf (ProcessId child, std::chrono::milliseconds wait);

/** The exit code of a child that the runner killed where no signal tells of the kill, as on Windows: the one
   a shell gives a kill by SIGKILL, 128 + 9, never the 0 of a good end. */
constexpr int killedExitCode = 137;

/** Kills the process and every process below it. */
void killTree (ProcessId root);
} // namespace process_tree
