/*
 * Carries events and progress from a task's thread to the component. One mutex covers both the
 * null check and the use of the raw pointer, so close() waits out a postEvent() in progress, and
 * every call after it finds null.
 */
#include "TaskLink.h"

#include "MainComponent.h"

TaskLink::TaskLink (MainComponent& component) : owner (&component), safeOwner (&component) {}

bool TaskLink::postEvent (std::unique_ptr<Event> event)
{
    const std::lock_guard lock (ownerMutex);

    if (owner == nullptr)
        return false;

    // Called with the lock held, so the component cannot get past close() meanwhile. The mutex is
    // not recursive: the component's postEvent must not call back into this link.
    owner->postEvent (std::move (event));
    return true;
}

void TaskLink::reportProgress (int percent)
{
    const std::lock_guard lock (ownerMutex);

    if (owner == nullptr)
        return;

    // The call may be delivered after the component is gone; the safe pointer tells.
    juce::MessageManager::callAsync (
        [target = safeOwner, percent]
        {
            if (auto* component = target.getComponent())
                component->setProgressPercent (percent);
        });
}

std::function<void (int)> TaskLink::progressCallback (std::shared_ptr<TaskLink> link)
{
    return [link = std::move (link)] (int percent) { link->reportProgress (percent); };
}

void TaskLink::close()
{
    const std::lock_guard lock (ownerMutex);
    owner = nullptr;
}
