/*
 * Checks the states that end a run, FailureState and FinishState: the text they show, what they
 * log, and what their button does. Some tests let a MainComponent own the state and look at the
 * screen, others call enter() or handle() on a state directly and look at the returned state. A
 * null result from handle() means the state stays, and a failure with a retry state answers the
 * button with a copy of it. Without one, as on the finish screen, the button stops the message
 * loop, which is shared by the whole process and must be restarted for the tests that follow.
 */
#include "state/OutcomeStates.h"
#include "MainComponent.h"
#include "Product.h"

#include "support/LogCapture.h"
#include "support/MessageLoop.h"
#include "support/Screen.h"

#include <gtest/gtest.h>

using testsupport::visibleTexts;
using Texts = std::vector<std::string>;

namespace
{
const std::string advice =
    "Please try again. If the error persists, please contact our support team from the help center below.";
const std::string powerOnAdvice =
    "Make sure the device is powered on and connected to this computer with a USB cable, then try again.";

/** A retry target that remembers which copy of it was entered. */
class MarkedState final : public ClonableState<MarkedState>
{
public:
    // Keeps the address of the caller's list, so copies made by clone() report to the same list
    // and the list must outlive them.
    MarkedState (MainComponent* owner, std::string mark, std::vector<const MarkedState*>& entered)
        : ClonableState (owner), text (std::move (mark)), enteredLog (&entered)
    {
    }

    void enter() const override
    {
        // The addresses may belong to states that are gone by the time a test looks, so they are
        // good for counting and not for following.
        enteredLog->push_back (this);
        // The mark becomes the title, which lets a test read from the screen which target was
        // entered.
        mc->showPrompt (DeviceImageKind::repair, juce::String (text), {}, "Next");
    }

    std::unique_ptr<State> handle (const Event&) override { return nullptr; }

    std::string text;
    std::vector<const MarkedState*>* enteredLog;
};

struct FailureCase
{
    FailureKind kind;
    std::string detail;
    std::string body;
};

class FailureTextTest : public ::testing::TestWithParam<FailureCase>
{
};
} // namespace

TEST_P (FailureTextTest, DetailAdviceAndCodeLine)
{
    const auto& c = GetParam();
    // Built without an owner or a retry state, so the constructor and failureText() must work
    // without touching the component.
    EXPECT_EQ (FailureState (nullptr, nullptr, c.kind, c.detail).failureText(), c.body);
}

// The expected body is the detail, the advice and the code line, separated by blank lines. An
// empty detail drops out together with its blank line, so the text then starts with the advice.
// The casts of 7 and -1 match no known kind and must fall back to E000.
INSTANTIATE_TEST_SUITE_P (
    Codes, FailureTextTest,
    ::testing::Values (
        FailureCase { FailureKind::EspNotDetected, powerOnAdvice,
                      powerOnAdvice + "\n\n" + advice + "\n\nE001: Cannot detect wireless module" },
        FailureCase { FailureKind::DeviceNotDetected, powerOnAdvice,
                      powerOnAdvice + "\n\n" + advice + "\n\nE002: Cannot detect the device via USB" },
        FailureCase { FailureKind::EspUpdateFailed, "Tool text",
                      "Tool text\n\n" + advice + "\n\nE003: Failed to update wireless module" },
        FailureCase { FailureKind::DriverInstallFailed, "",
                      advice + "\n\nE004: Failed to install USB driver" },
        FailureCase { FailureKind::DfuNotDetected, "", advice + "\n\nE005: Cannot detect DFU device" },
        FailureCase { FailureKind::FwUpdateFailed, "x",
                      "x\n\n" + advice + "\n\nE006: Failed to update firmware" },
        FailureCase { FailureKind::FirmwareTooNew, "",
                      advice +
                          "\n\nE007: Device firmware is newer than this updater. Please download the latest "
                          "Firmware Updater" },
        FailureCase { static_cast<FailureKind> (7), "", advice + "\n\nE000: Unknown error" },
        FailureCase { static_cast<FailureKind> (-1), "", advice + "\n\nE000: Unknown error" }),
    [] (const auto& info)
    {
        // GoogleTest does not accept a minus sign in a test name, so -1 becomes "Negative". Names
        // must also be unique, so a second negative kind would need a name of its own.
        const auto kind = static_cast<int> (info.param.kind);
        return kind < 0 ? std::string ("Negative") : "Kind" + std::to_string (kind);
    });

TEST (OutcomeStatesTest, RetryEntersACopyAndTheFailureKeepsItsOwn)
{
    // Declared before the component, whose states write to it until they are destroyed.
    std::vector<const MarkedState*> entered;
    MainComponent mc (
        [&] (MainComponent& owner)
        {
            return std::make_unique<FailureState> (
                &owner, std::make_unique<MarkedState> (&owner, "Update Firmware", entered),
                FailureKind::FwUpdateFailed, "Tool text");
        });

    // Read without pumping messages: the first state is entered while the component is being
    // constructed.
    EXPECT_EQ (visibleTexts (mc), Texts ({ "Firmware Update Failed",
                                           "Tool text\n\n" + advice + "\n\nE006: Failed to update firmware",
                                           "[Retry]", "[Help Center]" }));

    // The failure screen is itself cloned with its retry state, and each retry gets a fresh copy.
    FailureState failure (&mc, std::make_unique<MarkedState> (&mc, "again", entered),
                          FailureKind::EspUpdateFailed, {});
    // The clone has to carry its own copy of the retry state, since the retry state is held by
    // unique_ptr and cannot be shared.
    const auto copy = failure.clone();
    const auto first = failure.handle (ButtonClicked {});
    const auto second = failure.handle (ButtonClicked {});
    const auto fromCopy = copy->handle (ButtonClicked {});
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    ASSERT_NE (fromCopy, nullptr);
    // Both results are still alive here, so different addresses prove two separate objects.
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (dynamic_cast<MarkedState&> (*fromCopy).text, "again");
    EXPECT_EQ (failure.handle (TaskFinished (true, {})), nullptr);

    // Goes to the state the component itself holds, the one with the "Update Firmware" target, and
    // not to the local failure object.
    mc.postEvent (std::make_unique<ButtonClicked>());
    // Exactly one entry, although handle() already returned three targets above: handle() only
    // hands over the next state, and the component enters it.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return entered.size() == 1; }));
    EXPECT_EQ (visibleTexts (mc), Texts ({ "Update Firmware", "[Next]", "[Help Center]" }));
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

// Each outcome screen says in the log what it shows, in one line, and leaves it for the log's last line.
TEST (OutcomeStatesTest, EachOutcomeIsLoggedInOneLine)
{
    // Created before the component, because the first outcome is logged during construction.
    testsupport::LogCapture log;
    MainComponent mc (
        [] (MainComponent& owner)
        {
            return std::make_unique<FailureState> (&owner, nullptr, FailureKind::DriverInstallFailed,
                                                   "Declined.\nRun it by hand.");
        });

    // The line break in the detail turns into a space so that the entry stays on one line, and the
    // detail follows the code line in brackets.
    EXPECT_EQ (log.take(),
               (std::vector<std::string> {
                   "[ERROR] Outcome: E004: Failed to install USB driver (Declined. Run it by hand.)" }));
    EXPECT_EQ (mc.outcomeShown(), "E004: Failed to install USB driver (Declined. Run it by hand.)");

    // Entered directly, without becoming the component's current state. An empty detail must leave
    // no empty brackets behind.
    FailureState (&mc, nullptr, FailureKind::FirmwareTooNew, "").enter();
    FinishState (&mc).enter();
    // Holds just the two new lines, as the earlier take() has already removed the first one.
    EXPECT_EQ (log.take(),
               (std::vector<std::string> {
                   "[ERROR] Outcome: E007: Device firmware is newer than this updater. Please download "
                   "the latest Firmware Updater",
                   "[INFO ] Outcome: Firmware Updated" }));
    EXPECT_EQ (mc.outcomeShown(), "Firmware Updated");

    // Retried, the step is under way again: the screen left is no longer the run's outcome.
    FailureState retried (&mc, std::make_unique<FinishState> (&mc), FailureKind::FwUpdateFailed, "");
    retried.enter();
    EXPECT_EQ (mc.outcomeShown(), "E006: Failed to update firmware");
    EXPECT_NE (retried.handle (ButtonClicked {}), nullptr);
    // The returned state was never entered, so it is handle() that clears the outcome and not the
    // next screen.
    EXPECT_EQ (mc.outcomeShown(), "");
}

namespace
{
/** A screen whose button ends the program: what it shows, and that nothing but the button quits. */
struct QuittingCase
{
    // Also serves as the test name, so it must be unique and free of spaces and punctuation.
    const char* label;
    // Called twice in the test, once by the component for its first state and once for a separate
    // state that the test drives by hand.
    std::function<std::unique_ptr<State> (MainComponent&)> make;
    Texts screen;
};

// The null retry state is what turns the failure's button from "[Retry]" into "[Quit]".
const QuittingCase kQuittingCases[] = {
    { "FailureWithoutRetry",
      [] (MainComponent& owner)
      { return std::make_unique<FailureState> (&owner, nullptr, FailureKind::FirmwareTooNew, ""); },
      { "Firmware Update Failed",
        advice + "\n\nE007: Device firmware is newer than this updater. Please download the latest Firmware "
                 "Updater",
        "[Quit]", "[Help Center]" } },
    { "Finish",
      [] (MainComponent& owner) { return std::make_unique<FinishState> (&owner); },
      { "Firmware Updated",
        "Firmware updated. You can now unplug the USB-C cable, then press \"Quit\" to exit.", "[Quit]",
        "[Help Center]" } },
};

class QuittingScreenTest : public ::testing::TestWithParam<QuittingCase>
{
};
} // namespace

TEST_P (QuittingScreenTest, ShowsItsScreenAndOnlyTheButtonQuits)
{
    const auto& c = GetParam();
    MainComponent mc (c.make);
    EXPECT_EQ (visibleTexts (mc), c.screen);

    const auto state = c.make (mc);
    const auto* messages = juce::MessageManager::getInstance();

    // The events are held by shared_ptr because an initializer_list copies its elements, which
    // unique_ptr does not allow.
    for (const auto& event :
         std::initializer_list<std::shared_ptr<Event>> { std::make_shared<TaskFinished> (true, std::string()),
                                                         std::make_shared<PrepFinished> (std::nullopt) })
        EXPECT_EQ (state->clone()->handle (*event), nullptr);

    // Has to come before the click, since the flag stays set once a stop was requested. The click
    // returns null like the other events, so only this flag tells quitting from ignoring.
    EXPECT_FALSE (messages->hasStopMessageBeenSent());
    EXPECT_EQ (state->handle (ButtonClicked {}), nullptr);
    EXPECT_TRUE (messages->hasStopMessageBeenSent());
    // The stop applies to the one MessageManager of the process; left in place, it would break
    // later tests that pump messages or expect no stop.
    testsupport::restartStoppedMessageLoop();
}

INSTANTIATE_TEST_SUITE_P (Outcomes, QuittingScreenTest, ::testing::ValuesIn (kQuittingCases),
                          [] (const auto& info) { return std::string (info.param.label); });
