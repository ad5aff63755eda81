#include "wrapper/ProcessTree.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>

namespace process_tree
{
namespace
{
using namespace std::chrono_literals;

std::vector<ProcessId> readIds (const std::filesystem::path& file)
{
    std::vector<ProcessId> ids;
    std::ifstream in (file);

    for (ProcessId id = 0; in >> id;)
        ids.push_back (id);

    return ids;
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
} // namespace

std::vector<ProcessId> childrenOfThisThread()
{
    return readIds ("/proc/thread-self/children");
}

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

std::optional<Ending> endingOf (ProcessId child, std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;

    for (;;)
    {
        siginfo_t info {};

        // WNOWAIT leaves the child a zombie for the one who reaps it; a stop is no ending.
        if (::waitid (P_PID, static_cast<id_t> (child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return Ending { -1, std::nullopt }; // none of ours to look at: no use waiting for it

        if (info.si_pid == child)
        {
            if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
                return Ending { 0, info.si_status };

            return Ending { info.si_status, std::nullopt };
        }

        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;

        std::this_thread::sleep_for (1ms);
    }
}

// Each process is stopped before its children are read, so that none can start another, or lose its parent
// to a kill, while the tree is gathered. None of the ids can be taken by another process meanwhile: each is
// a child that a stopped parent has not reaped.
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
} // namespace process_tree
