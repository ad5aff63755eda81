#pragma once

#include "State.h"
#include "state/FailureKind.h"

#include <memory>
#include <string>

/** The success screen: the update is done; the button quits. */
class FinishState final : public ClonableState<FinishState>
{
public:
    /** boardReports: what the board said of itself once it ran again, for the log's outcome line. */
    explicit FinishState (MainComponent* owner, std::string boardReports = {})
        : ClonableState (owner), reported (std::move (boardReports))
    {
    }

    void enter() const override;
    std::unique_ptr<State> handle (const Event& event) override;

private:
    std::string reported;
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

    FailureKind failureKind() const noexcept { return kind; }
    const std::string& failureDetail() const noexcept { return detail; }

    /** The state "Retry" enters a copy of; null when the button quits. */
    const State* retry() const noexcept { return retryState.get(); }

private:
    std::unique_ptr<State> retryState;
    FailureKind kind;
    std::string detail;
};

/** The advice of the failures that mean the device was not found. */
inline constexpr const char* connectAdvice =
    "Make sure the device is powered on and connected to this computer with a USB cable, then try again.";

/** The toast of a failure for a tool or image missing beside the program. */
inline constexpr const char* filesMissingToast = "A file the updater needs is missing!";

/** How long the toast that announces a failure stays. */
inline constexpr int failureToastMilliseconds = 5000;

/** Shows the toast that announces a failure and gives the failure screen. */
std::unique_ptr<State> failWithToast (MainComponent* owner, const char* toast, FailureKind kind,
                                      std::string detail, std::unique_ptr<State> retryState);

/** The toast and the failure screen for a write refused because another model than the detected one is
    attached. The detected model stays for the whole run, so only a new start can take the other device:
    the button quits. */
std::unique_ptr<State> failOnOtherModel (MainComponent* owner, FailureKind kind);
