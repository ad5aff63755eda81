/*
 * Drives a toast inside a parent component and pumps the message loop until its fade and its timer
 * have taken effect, so no test sleeps for a fixed time. After showFor() is called with a number
 * of milliseconds, alpha, visibility and text are read back. Where the toast must be seen to stay,
 * visibleAfter() records its visibility from a later timer callback.
 */
#include "look/MessageToast.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using testsupport::pumpUntil;

namespace
{
class MessageToastTest : public ::testing::Test
{
protected:
    MessageToastTest()
    {
        parent.setSize (375, 667);
        toast.setBounds (40, 40, 295, 80);
        parent.addAndMakeVisible (toast);
    }

    // The animator belongs to the process-wide Desktop, so a fade could still be running when the
    // test ends. This body runs while toast still exists, and false stops the fade where it is
    // instead of jumping to its end.
    ~MessageToastTest() override { juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false); }

    /** Whether the toast is visible once the given time has passed on the message thread's timers; empty
        until then. */
    std::shared_ptr<std::optional<bool>> visibleAfter (int milliseconds)
    {
        // Shared, with a SafePointer beside it, because the callback may fire after the test has
        // returned; a deleted toast then reads as false.
        auto seen = std::make_shared<std::optional<bool>>();
        juce::Component::SafePointer<MessageToast> watched (&toast);
        juce::Timer::callAfterDelay (milliseconds,
                                     [seen, watched] { *seen = watched != nullptr && watched->isVisible(); });
        return seen;
    }

    juce::Component parent;
    MessageToast toast;
};
} // namespace

TEST_F (MessageToastTest, StartsAsAVisibleFullyTransparentChildWithNoText)
{
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.getAlpha(), 0.0f);
    EXPECT_EQ (toast.getText(), "");
}

TEST_F (MessageToastTest, FadesInFullyAndShowsItsText)
{
    toast.setText ("Cannot detect the device!");
    toast.showFor (60'000);

    EXPECT_TRUE (toast.isVisible());
    EXPECT_TRUE (pumpUntil ([this] { return toast.getAlpha() == 1.0f; }));
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.getText(), "Cannot detect the device!");
}

// The toast's time is held against a marker on the same timer queue, not against the wall clock: a loaded
// machine may deliver both late, or both early, but in their order.
TEST_F (MessageToastTest, StaysItsTimeAndIsHiddenAfterIt)
{
    toast.showFor (800);
    const auto visibleAtHalfItsTime = visibleAfter (400);

    ASSERT_TRUE (pumpUntil ([&] { return visibleAtHalfItsTime->has_value(); }));
    EXPECT_TRUE (**visibleAtHalfItsTime);
    EXPECT_TRUE (pumpUntil ([this] { return ! toast.isVisible(); }));
}

TEST_F (MessageToastTest, ShownAgainTakesTheNewTextAtOnceAndStaysTheNewTimeFromTheSecondCall)
{
    toast.setText ("Failed to update firmware!");
    toast.showFor (300);
    // At 600 ms the first showing of 300 ms is over, while the second, 2000 ms from a later call,
    // still runs. A first timer left active would make this marker read false.
    const auto visibleAfterTheFirstTime = visibleAfter (600);
    ASSERT_TRUE (pumpUntil ([this] { return toast.getAlpha() > 0.0f; }));

    toast.setText ("Cannot detect the device!");
    EXPECT_EQ (toast.getText(), "Cannot detect the device!");
    toast.showFor (2000);

    ASSERT_TRUE (pumpUntil ([&] { return visibleAfterTheFirstTime->has_value(); }));
    EXPECT_TRUE (**visibleAfterTheFirstTime);
    EXPECT_EQ (toast.getText(), "Cannot detect the device!");

    EXPECT_TRUE (pumpUntil ([this] { return ! toast.isVisible(); }));
}

TEST_F (MessageToastTest, CanBeShownAgainAfterItWasHidden)
{
    toast.showFor (50);
    ASSERT_TRUE (pumpUntil ([this] { return ! toast.isVisible(); }));

    toast.setText ("Failed to install USB driver!");
    toast.showFor (5000);

    // Read before the loop runs again, so showFor() itself must have made the toast visible.
    EXPECT_TRUE (toast.isVisible());
    EXPECT_TRUE (pumpUntil ([this] { return toast.getAlpha() == 1.0f; }));
    EXPECT_TRUE (toast.isVisible());
}
