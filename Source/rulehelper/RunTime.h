#pragma once

#include <chrono>

/** When a run of the helper must have done what it does. The program stops waiting for pkexec two minutes
    after it started it, and cannot end a helper that runs as root: a run that went on past that would
    write the rule after the program had told the user that nothing was done, and stay behind at every
    retry. pkexec becomes the helper in its own process, so that process's age counts the time the user
    took to give the password too. */
struct RunTime
{
    using Clock = std::chrono::steady_clock;

    /** How long a run waits for another one to let go of the lock: longer than one run holds it
        (udev's settle takes up to 10 s). */
    static constexpr std::chrono::seconds lockWait { 30 };

    /** The age after which a run writes nothing, and the one by which it has ended, udevadm included. */
    static constexpr std::chrono::seconds writeUntil { 90 }, endBy { 110 };

    /** The deadlines of this run, from this process's age now. */
    static RunTime ofThisProcess();

    Clock::time_point lastWrite, end;
};
