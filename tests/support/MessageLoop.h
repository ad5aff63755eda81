#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace testsupport
{
/** Runs the message loop until the condition holds or the time limit passes; true when it holds. The limit
    only keeps a broken build from hanging: tests never assert on elapsed time. */
inline bool pumpUntil (const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds (10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Runs the message loop for a while so that anything already posted is delivered. */
inline void pumpFor (std::chrono::milliseconds duration)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (duration.count()));
}
} // namespace testsupport
