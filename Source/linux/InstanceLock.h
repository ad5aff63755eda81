#pragma once

#include <filesystem>
#include <string>

/** One running program per user: a lock on a file in a folder of the user's own, held from the start until
    the process ends, the wait for a tool run after the window has closed included. The kernel lets go of it
    when the process ends in whatever way, so a crash leaves nothing that blocks the next start. */
class InstanceLock final
{
public:
    enum class Outcome
    {
        held,          // this process holds it
        heldElsewhere, // another process of the user holds it
        unavailable    // the folder or the file cannot be used
    };

    /** Tries once, without waiting, to take the lock in the folder, which is made (for this user alone) if
        missing. A folder or lock file that is not this user's own, or not what it should be, is unavailable.
     */
    explicit InstanceLock (const std::filesystem::path& folder);
    ~InstanceLock();

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;

    Outcome outcome() const noexcept { return result; }

    /** The lock file's path. */
    const std::filesystem::path& path() const noexcept { return file; }

    /** Why the lock is unavailable; empty otherwise. */
    const std::string& problem() const noexcept { return why; }

    /** The process that holds it, as it wrote in the file, when that is another; 0 when unknown. */
    long holder() const noexcept { return holderId; }

private:
    std::filesystem::path file;
    Outcome result = Outcome::unavailable;
    std::string why;
    long holderId = 0;
    int descriptor = -1;
};

/** The user's folder for the lock: $XDG_RUNTIME_DIR (the user's own, for this machine and this login),
    else the user's cache folder ($XDG_CACHE_HOME, else ~/.cache). */
std::filesystem::path instanceLockFolder();
