#pragma once

#include "Event.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <mutex>

class MainComponent;

/** A task's way back to the component that queued it. Tasks hold this, never the component itself: the
    window may close while a task runs, and once the component has closed the link, whatever the task still
    reports is dropped. */
class TaskLink final
{
public:
    /** Made on the message thread by the component it leads to. */
    explicit TaskLink (MainComponent& owner);

    /** Posts the event to the component; false, and the event dropped, once the link is closed. */
    bool postEvent (std::unique_ptr<Event> event);

    /** Shows the percentage on the component through the message thread; nothing once closed. */
    void reportProgress (int percent);

    /** A progress callback for a flasher, holding this link. */
    static std::function<void (int)> progressCallback (std::shared_ptr<TaskLink> link);

    /** Cuts the link; called by the component before it goes away. */
    void close();

private:
    std::mutex ownerMutex; // guards owner
    MainComponent* owner;
    const juce::Component::SafePointer<MainComponent> safeOwner;
};
