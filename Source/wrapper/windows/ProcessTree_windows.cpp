#include "wrapper/ProcessTree.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <map>

// Windows keeps no list of a process's children: the tool-help snapshot gives each process the id of the
// process that started it, which may be gone and its id taken by another. A child is only taken for one
// when it was started after its parent, and every process of a tree is held open until the tree is
// dead, so that none of its ids can be given away meanwhile.
namespace process_tree
{
namespace
{
struct Entry
{
    ProcessId id = 0;
    ProcessId parent = 0;
};

std::vector<Entry> snapshot()
{
    std::vector<Entry> entries;
    const auto handle = ::CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0);

    if (handle == INVALID_HANDLE_VALUE)
        return entries;

    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof (entry);

    for (auto more = ::Process32FirstW (handle, &entry); more; more = ::Process32NextW (handle, &entry))
        entries.push_back ({ static_cast<ProcessId> (entry.th32ProcessID),
                             static_cast<ProcessId> (entry.th32ParentProcessID) });

    ::CloseHandle (handle);
    return entries;
}

std::optional<ULONGLONG> startTimeOf (HANDLE process)
{
    FILETIME created {}, exited {}, kernel {}, user {};

    if (! ::GetProcessTimes (process, &created, &exited, &kernel, &user))
        return std::nullopt;

    return (static_cast<ULONGLONG> (created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

/** The process, held open with the rights a kill needs; null when it is gone or not ours to end. */
HANDLE openForKill (ProcessId id)
{
    return ::OpenProcess (PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                          static_cast<DWORD> (id));
}

bool startedAfter (HANDLE child, HANDLE parent)
{
    const auto childStart = startTimeOf (child);
    const auto parentStart = startTimeOf (parent);
    return childStart && parentStart && *childStart >= *parentStart;
}
} // namespace

// The children of this process; only the task thread starts tools, so they are its own.
std::vector<ProcessId> childrenOfThisThread()
{
    std::vector<ProcessId> children;
    const auto self = static_cast<ProcessId> (::GetCurrentProcessId());
    const auto selfHandle = ::GetCurrentProcess();

    for (const auto& entry : snapshot())
    {
        if (entry.parent != self || entry.id == self)
            continue;

        if (const auto child = openForKill (entry.id))
        {
            if (startedAfter (child, selfHandle))
                children.push_back (entry.id);

            ::CloseHandle (child);
        }
    }

    return children;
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

// Windows has no signals: a child's exit code is all of its ending. The handle that started it keeps its id
// from being given away, so the id opens the child itself until it is closed.
std::optional<Ending> endingOf (ProcessId child, std::chrono::milliseconds wait)
{
    const auto handle =
        ::OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD> (child));

    if (handle == nullptr)
        return Ending { -1, std::nullopt };

    std::optional<Ending> ending;
    const auto waited =
        ::WaitForSingleObject (handle, static_cast<DWORD> (std::max<long long> (wait.count(), 0)));
    DWORD exitCode = 0;

    if (waited == WAIT_OBJECT_0)
        ending = Ending { ::GetExitCodeProcess (handle, &exitCode) ? static_cast<int> (exitCode) : -1,
                          std::nullopt };
    else if (waited != WAIT_TIMEOUT)
        ending = Ending { -1, std::nullopt };

    ::CloseHandle (handle);
    return ending;
}

// Nothing stops a process on Windows as SIGSTOP does: the tree is gathered and ended round by round until
// a round finds no process that a dead one started before it died.
void killTree (ProcessId root)
{
    std::map<ProcessId, HANDLE> tree;

    if (const auto handle = openForKill (root))
        tree.emplace (root, handle);

    for (bool found = ! tree.empty(); found;)
    {
        found = false;

        for (const auto& [id, handle] : tree)
            ::TerminateProcess (handle, killedExitCode);

        for (const auto& entry : snapshot())
        {
            const auto parent = tree.find (entry.parent);

            if (parent == tree.end() || tree.contains (entry.id))
                continue;

            const auto child = openForKill (entry.id);

            if (child == nullptr)
                continue;

            if (startedAfter (child, parent->second))
            {
                tree.emplace (entry.id, child);
                found = true;
            }
            else
                ::CloseHandle (child);
        }
    }

    for (const auto& [id, handle] : tree)
    {
        ::WaitForSingleObject (handle, 5000);
        ::CloseHandle (handle);
    }
}
} // namespace process_tree
