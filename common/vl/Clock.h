#pragma once

#include <chrono>

namespace vl::clock
{
using TimePoint = std::chrono::steady_clock::time_point;

/** Where the workflow's waits and time windows read the time. The real clock unless a test installs its
    own, so that long roads can run in virtual time. */
class Source
{
public:
    virtual ~Source() = default;
    virtual TimePoint now() = 0;
    virtual void sleepFor (std::chrono::milliseconds duration) = 0;
};

/** The time as the workflow sees it. Any thread. */
TimePoint now();

/** Every wait of the background work goes through here: retry pauses, settle times, scans and the polls of
    a running tool, whose time budget is the sum of its polls. Any thread. */
void sleepFor (std::chrono::milliseconds duration);

/** Sleeps until the clock has reached the moment; returns at once when it has passed. Any thread. */
void sleepUntil (TimePoint moment);

/** Tests only: replaces the clock for the whole process, or restores the real one with nullptr. The source
    must outlive its installation. */
void setSource (Source* source);
} // namespace vl::clock
