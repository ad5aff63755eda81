#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <memory>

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

/** Runs the message loop until everything posted before the call has been delivered: the queue is first in,
    first out, so a marker posted now runs after all of it. */
inline bool drainPosted (std::chrono::milliseconds limit = std::chrono::seconds (10))
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; }, limit);
}

/** A quit stops the message loop for good: from then on it refuses every post. A test that quits puts a new
    loop in its place, so that the tests after it in the same process can still pump; what the old one still
    held is dropped. */
inline void restartStoppedMessageLoop()
{
    if (! juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    juce::MessageManager::deleteInstance();
    juce::MessageManager::getInstance();
}

/** Runs the message loop for a while so that anything already posted is delivered. */
inline void pumpFor (std::chrono::milliseconds duration)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (duration.count()));
}
} // namespace testsupport
