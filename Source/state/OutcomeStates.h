#pragma once

#include "State.h"
#include "state/FailureKind.h"

#include <memory>
#include <string>

/** The success screen: the update is done; the button quits. */
class FinishState final : public ClonableState<FinishState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;
};

/** The failure screen with its error code. "Retry" enters a fresh copy of the retry state; without one the
    button quits. */
class FailureState final : public State
{
public:
    FailureState (MainComponent* owner, std::unique_ptr<State> retryState, FailureKind kind,
                  std::string detail);

    std::unique_ptr<State> clone() const override;
    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;

    /** The screen's body: the detail if any, the advice to retry, and the code line. */
    std::string failureText() const;

private:
    std::unique_ptr<State> retryState;
    FailureKind kind;
    std::string detail;
};
