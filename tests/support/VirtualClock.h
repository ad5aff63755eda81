#pragma once

#include "vl/Clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace testsupport
{
/** Virtual time for the process while it lives: sleeping advances the clock at once and returns, after a
    real pause when one is given, so that a real child process polled through the clock makes progress. */
class VirtualClock final : public vl::clock::Source
{
public:
    explicit VirtualClock (std::chrono::milliseconds realPause = {}) : realPause (realPause)
    {
        vl::clock::setSource (this);
    }

    ~VirtualClock() override { vl::clock::setSource (nullptr); }

    vl::clock::TimePoint now() override { return start + std::chrono::milliseconds (offsetMs.load()); }

    void sleepFor (std::chrono::milliseconds duration) override
    {
        offsetMs += duration.count();
        sleptMs += duration.count();
        runWhatIsDue();

        if (realPause.count() > 0)
            std::this_thread::sleep_for (realPause);
    }

    /** Runs the action on the first thread to sleep once the clock has passed the time: a world that changes
        at a moment of virtual time then changes between that thread's own looks at it, never under them. */
    void at (vl::clock::TimePoint when, std::function<void()> action)
    {
        const std::lock_guard guard (dueLock);
        due = Due { when, std::move (action) };
    }

    /** Everything slept through this clock so far. */
    std::chrono::milliseconds slept() const { return std::chrono::milliseconds (sleptMs.load()); }

private:
    struct Due
    {
        vl::clock::TimePoint when;
        std::function<void()> action;
    };

    void runWhatIsDue()
    {
        std::function<void()> action;
        {
            const std::lock_guard guard (dueLock);

            if (! due || now() < due->when)
                return;

            action = std::move (due->action);
            due.reset();
        }

        action();
    }

    const std::chrono::milliseconds realPause;
    std::mutex dueLock; // guards due
    std::optional<Due> due;
    const vl::clock::TimePoint start = std::chrono::steady_clock::now();
    std::atomic<long long> offsetMs { 0 };
    std::atomic<long long> sleptMs { 0 };
};
} // namespace testsupport
