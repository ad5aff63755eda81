#include "MainComponent.h"

#include "Product.h"
#include "state/CoreStates.h"
#include "vl/log/Logger.h"

namespace
{
constexpr auto taskThreadGrace = std::chrono::milliseconds (100);
}

MainComponent::MainComponent()
    : MainComponent ([] (MainComponent& owner) { return std::make_unique<StartUpdateCoreState> (&owner); })
{
}

MainComponent::MainComponent (const InitialStateFactory& makeInitialState)
{
    link = std::make_shared<TaskLink> (*this);
    currentState = makeInitialState (*this);
    taskThread.start();
    setDeviceImages ("sentrox");
    setSize (375, 667);
    currentState->enter();
}

MainComponent::~MainComponent()
{
    currentState->exit();

    // From here on a task that is still running reaches nothing.
    link->close();

    if (! taskThread.stop (taskThreadGrace))
        vl::log::logger().warn ("Closing while a task is still running; it is left to finish on its own");

    cancelPendingUpdate();

    {
        const std::lock_guard lock (eventMutex);
        eventQueue.clear();
    }

    currentState.reset();
}

void MainComponent::postEvent (std::unique_ptr<Event> event)
{
    {
        const std::lock_guard lock (eventMutex);
        eventQueue.push_back (std::move (event));
    }

    triggerAsyncUpdate();
}

void MainComponent::runTask (std::function<void()> task)
{
    taskThread.queue (std::move (task));
}

std::unique_ptr<Event> MainComponent::popEvent()
{
    const std::lock_guard lock (eventMutex);

    if (eventQueue.empty())
        return nullptr;

    auto event = std::move (eventQueue.front());
    eventQueue.pop_front();
    return event;
}

void MainComponent::handleAsyncUpdate()
{
    // Several posts may have been folded into one trigger, so the whole queue is drained.
    while (auto event = popEvent())
    {
        auto next = currentState->handle (*event);

        if (next == nullptr)
            continue;

        currentState->exit();
        currentState = std::move (next);

        // A state entered right after identification finds the model's pictures already loaded.
        if (product::detectedProduct.load() != nullptr)
            if (const auto& prefix = product::current().imagePrefix; prefix != loadedImagePrefix)
                setDeviceImages (prefix);

        currentState->enter();
    }
}

void MainComponent::setDeviceImages (const std::string& imagePrefix)
{
    loadedImagePrefix = imagePrefix;
}

void MainComponent::setProgressPercent (int percent)
{
    progressPercent = percent;
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (23, 23, 23));
}

void MainComponent::resized() {}
