#pragma once

#include "vl/Clock.h"

#include <atomic>
#include <chrono>

namespace testsupport
{
/** Virtual time for the process while it lives: sleeping advances the clock at once and returns. */
class VirtualClock final : public vl::clock::Source
{
public:
    VirtualClock() { vl::clock::setSource (this); }
    ~VirtualClock() override { vl::clock::setSource (nullptr); }

    vl::clock::TimePoint now() override { return start + std::chrono::milliseconds (offsetMs.load()); }

    void sleepFor (std::chrono::milliseconds duration) override
    {
        offsetMs += duration.count();
        sleptMs += duration.count();
    }

    /** Everything slept through this clock so far. */
    std::chrono::milliseconds slept() const { return std::chrono::milliseconds (sleptMs.load()); }

private:
    const vl::clock::TimePoint start = std::chrono::steady_clock::now();
    std::atomic<long long> offsetMs { 0 };
    std::atomic<long long> sleptMs { 0 };
};
} // namespace testsupport
