#include "state/OutcomeStates.h"

#include "MainComponent.h"
#include "Product.h"
#include "vl/log/Logger.h"

void FinishState::enter() const
{
    mc->outcomeShown() =
        reported.empty() ? std::string ("Firmware Updated") : "Firmware Updated (" + reported + ")";
    vl::log::logger().info ("Outcome: {}", mc->outcomeShown());
    mc->showPrompt (DeviceImageKind::ok, "Firmware Updated",
                    "Firmware updated. You can now unplug the USB-C cable, then press \"Quit\" to exit.",
                    "Quit");
}

std::unique_ptr<State> FinishState::handle (const Event& event)
{
    if (dynamic_cast<const ButtonClicked*> (&event) != nullptr)
        juce::JUCEApplicationBase::quit();

    return nullptr;
}

// Takes ownership of the retry state; null means there is nothing to retry, and the button then
// quits.
FailureState::FailureState (MainComponent* owner, std::unique_ptr<State> retry, FailureKind failureKind,
                            std::string failureDetail)
    : State (owner), retryState (std::move (retry)), kind (failureKind), detail (std::move (failureDetail))
{
}

// Written out because the owned retry state needs a deep copy, and because it may be null.
std::unique_ptr<State> FailureState::clone() const
{
    return std::make_unique<FailureState> (mc, retryState != nullptr ? retryState->clone() : nullptr, kind,
                                           detail);
}

// Puts the detail first if there is one, then the fixed advice, then a line such as "E005: Cannot
// detect DFU device" for DfuNotDetected.
std::string FailureState::failureText() const
{
    std::string text;

    if (! detail.empty())
        text += detail + "\n\n";

    text += "Please try again. If the error persists, please contact our support team from the help center "
            "below.";
    text += "\n\n";
    text += failureCode (kind);
    text += ": ";
    text += failureDescription (kind);
    return text;
}

void FailureState::enter() const
{
    // One line: the code as shown, then the detail.
    auto& outcome = mc->outcomeShown();
    outcome = std::string (failureCode (kind)) + ": " + std::string (failureDescription (kind));

    if (! detail.empty())
        outcome += " (" + juce::String (detail).replaceCharacters ("\r\n", "  ").toStdString() + ")";

    vl::log::logger().error ("Outcome: {}", outcome);
    mc->showPrompt (DeviceImageKind::warning, "Firmware Update Failed", juce::String (failureText()),
                    retryState != nullptr ? "Retry" : "Quit");
}

std::unique_ptr<State> FailureState::handle (const Event& event)
{
    if (dynamic_cast<const ButtonClicked*> (&event) == nullptr)
        return nullptr;

    // A copy, so that the screen can be retried again should the retried step fail once more. The retried
    // step is under way: the outcome shown is no longer the run's.
    if (retryState != nullptr)
    {
        mc->outcomeShown().clear();
        return retryState->clone();
    }

    juce::JUCEApplicationBase::quit();
    return nullptr;
}

std::unique_ptr<State> failWithToast (MainComponent* owner, const char* toast, FailureKind kind,
                                      std::string detail, std::unique_ptr<State> retryState)
{
    // The toast appears at once, while the failure screen has to wait until the returned state is
    // entered.
    owner->showToast (toast, failureToastMilliseconds);
    return std::make_unique<FailureState> (owner, std::move (retryState), kind, std::move (detail));
}

std::unique_ptr<State> failOnOtherModel (MainComponent* owner, FailureKind kind)
{
    const auto& name = product::current().name;

    // Once the main firmware is written, the board has still to confirm it: the screen says so.
    if (owner->runProgress().firmwareWritten)
        return failWithToast (
            owner, "Another device was connected!", kind,
            "Another device was connected after the " + name +
                " was detected, so nothing more was written. The " + name +
                "'s firmware was written, but the " + name +
                " has not confirmed it. Quit the updater, then start it again with only the " + name +
                " connected.",
            nullptr);

    return failWithToast (owner, "Another device was connected!", kind,
                          "Another device was connected after the " + name +
                              " was detected, so nothing was written to it. Quit the updater, then start it "
                              "again with the device you want to update connected.",
                          nullptr);
}
