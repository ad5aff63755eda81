#pragma once

#include <chrono>
#include <optional>
#include <string>

/** Holds the helper's lock for this run alone: another run of the helper (another user's program, or the
    command given for installing by hand) waits until this one has written, renamed and reloaded. The lock
    is a file that only root may open, in a folder that only root may write: no user can hold it. */
class RulesLock
{
public:
    /** Waits for the lock until the time given. The file must be a regular file of this user's and no
        link; it is made where it is missing, and kept for this user alone. */
    RulesLock (const char* path, std::chrono::steady_clock::time_point until);
    ~RulesLock();

    RulesLock (const RulesLock&) = delete;
    RulesLock& operator= (const RulesLock&) = delete;

    /** Why the lock is not held, or nothing when it is. */
    const std::optional<std::string>& problem() const noexcept { return why; }

    /** Whether it is not held because another run held it until the time given. */
    bool timedOut() const noexcept { return waitedInVain; }

private:
    int fd = -1;
    std::optional<std::string> why;
    bool waitedInVain = false;
};

/** How writing the rule went: written means the rule is in place under its name. A problem with the rule
    written is a later step that failed (the rename not yet flushed to the disk). */
struct RuleWrite
{
    bool written = false;
    std::optional<std::string> problem;
};

/** Puts the text into the directory under the name in one step: a reader sees the old file or the new
    one, never a part. Nothing is written through a link: the directory, a file left at the temporary
    name and the file at the name itself must be what they seem (a directory, regular files), or the
    directory is left as it was. Call it with the RulesLock held: a file at the temporary name
    is then one that a run cut short left, never one being written. */
RuleWrite writeRuleFile (const char* directory, const std::string& name, const std::string& text);
