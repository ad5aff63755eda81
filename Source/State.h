#pragma once

#include "Event.h"

#include <memory>
#include <string>

class MainComponent;

/** One step of the update workflow. Exactly one state is current; the engine calls enter, handle and exit
    on the message thread and replaces the state with whatever handle returns. */
class State
{
public:
    explicit State (MainComponent* owner) noexcept : mc (owner) {}
    virtual ~State() = default;

    /** A fresh copy of this state with copies of its data, bound to the same component. */
    virtual std::unique_ptr<State> clone() const = 0;

    /** Entry action: updates the screen and usually queues a task. */
    virtual void enter() const {}

    /** Exit action, run before the next state's enter. */
    virtual void exit() {}

    /** The next state for the event, or nullptr to stay. Must not block. */
    virtual std::unique_ptr<State> handle (const Event& event) = 0;

protected:
    State (const State&) = default;
    State& operator= (const State&) = delete;

    MainComponent* mc;
};

/** Gives a state whose data members copy as they are its clone. */
template <typename Derived>
class ClonableState : public State
{
public:
    using State::State;

    std::unique_ptr<State> clone() const override
    {
        return std::make_unique<Derived> (static_cast<const Derived&> (*this));
    }
};

/** A state that carries the version text to install from one screen to the next. */
template <typename Derived>
class VersionedState : public ClonableState<Derived>
{
public:
    VersionedState (MainComponent* owner, std::string versionToInstall)
        : ClonableState<Derived> (owner), version (std::move (versionToInstall))
    {
    }

    const std::string& getVersion() const noexcept { return version; }

protected:
    std::string version;
};
