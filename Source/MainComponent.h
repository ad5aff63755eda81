#pragma once

#include "Event.h"
#include "State.h"
#include "TaskLink.h"
#include "TaskThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

/** The window's content and the workflow engine: it owns the current state, queues events for it on the
    message thread and runs the states' blocking work on one background task thread. */
class MainComponent final : public juce::Component, private juce::AsyncUpdater
{
public:
    using InitialStateFactory = std::function<std::unique_ptr<State> (MainComponent&)>;

    /** Starts the workflow on its first screen. */
    MainComponent();

    /** Starts the workflow in the state the factory makes. */
    explicit MainComponent (const InitialStateFactory& makeInitialState);

    ~MainComponent() override;

    /** Queues an event for the current state; any thread. Tasks post through taskLink() instead. */
    void postEvent (std::unique_ptr<Event> event);

    /** Queues blocking work for the task thread, behind every task queued before it. The task must report
        back through taskLink(), since the component may be gone by the time it ends. */
    void runTask (std::function<void()> task);

    /** The link a task captures to post its outcome and progress. */
    std::shared_ptr<TaskLink> taskLink() const { return link; }

    /** A running task's progress, delivered on the message thread. */
    void setProgressPercent (int percent);

    /** The last percentage shown by setProgressPercent; -1 before any. */
    int getProgressPercent() const noexcept { return progressPercent; }

    /** The image prefix of the device pictures in use. */
    const std::string& getLoadedImagePrefix() const noexcept { return loadedImagePrefix; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void handleAsyncUpdate() override;
    std::unique_ptr<Event> popEvent();
    void setDeviceImages (const std::string& imagePrefix);

    std::string loadedImagePrefix;
    int progressPercent = -1;

    std::unique_ptr<State> currentState;
    std::mutex eventMutex; // guards eventQueue
    std::deque<std::unique_ptr<Event>> eventQueue;
    TaskThread taskThread { "task" };
    std::shared_ptr<TaskLink> link;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
