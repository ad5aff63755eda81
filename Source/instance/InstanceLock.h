#pragma once

#include <filesystem>
#include <string>

/** One running program at a time, held from the start until the process ends, the wait for a tool run after
    the window has closed included: on Linux one per user, a lock on a file in a folder of the user's own; on
    Windows one for the computer, a named object of the system's. The system lets go of it when the process
    ends in whatever way, so a crash leaves nothing that blocks the next start. */
class InstanceLock final
{
public:
    enum class Outcome
    {
        held,          // this process holds it
        heldElsewhere, // another process holds it
        unavailable    // the folder, the file or the object cannot be used
    };

#if defined(_WIN32)
    /** Tries once, without waiting, to take the computer's lock. */
    InstanceLock();
#else
    /** Tries once, without waiting, to take the lock in the folder, which is made (for this user alone) if
        missing. A folder or lock file that is not this user's own, or not what it should be, is unavailable.
     */
    explicit InstanceLock (const std::filesystem::path& folder);
#endif
    ~InstanceLock();

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;

    Outcome outcome() const noexcept
    {
        return result;
    }

    /** Where the lock is: the lock file's path, or the name of the system's object. */
    const std::string& place() const noexcept
    {
        return where;
    }

    /** Why the lock is unavailable; empty otherwise. */
    const std::string& problem() const noexcept
    {
        return why;
    }

    /** The process that holds it, as that one noted when it took it, when that is another; 0 when unknown. */
    long holder() const noexcept
    {
        return holderId;
    }

private:
    std::string where;
    Outcome result = Outcome::unavailable;
    std::string why;
    long holderId = 0;
#if defined(_WIN32)
    void* mapping = nullptr;
#else
    int descriptor = -1;
#endif
};

#if ! defined(_WIN32)
/** The user's folder for the lock: $XDG_RUNTIME_DIR (the user's own, for this machine and this login),
    else the user's cache folder ($XDG_CACHE_HOME, else ~/.cache). */
std::filesystem::path instanceLockFolder();
#endif
