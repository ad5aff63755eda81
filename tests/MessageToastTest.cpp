#include "look/MessageToast.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::pumpFor;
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

    ~MessageToastTest() override { juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false); }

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

TEST_F (MessageToastTest, FadesInStaysAndIsHiddenAfterItsTime)
{
    toast.setText ("Cannot detect the device!");
    toast.showFor (800);

    EXPECT_TRUE (toast.isVisible());
    EXPECT_TRUE (pumpUntil ([this] { return toast.getAlpha() == 1.0f; }));
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.getText(), "Cannot detect the device!");

    EXPECT_TRUE (pumpUntil ([this] { return ! toast.isVisible(); }));
}

TEST_F (MessageToastTest, ShownAgainTakesTheNewTextAtOnceAndStaysTheNewTimeFromTheSecondCall)
{
    toast.setText ("Failed to update firmware!");
    toast.showFor (300);
    pumpFor (150ms);

    toast.setText ("Cannot detect the device!");
    EXPECT_EQ (toast.getText(), "Cannot detect the device!");
    toast.showFor (2000);

    // Well past the first call's time, well within the second's.
    pumpFor (500ms);
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.getText(), "Cannot detect the device!");

    EXPECT_TRUE (pumpUntil ([this] { return ! toast.isVisible(); }));
}

TEST_F (MessageToastTest, CanBeShownAgainAfterItWasHidden)
{
    toast.showFor (50);
    ASSERT_TRUE (pumpUntil ([this] { return ! toast.isVisible(); }));

    toast.setText ("Failed to install USB driver!");
    toast.showFor (5000);

    EXPECT_TRUE (toast.isVisible());
    EXPECT_TRUE (pumpUntil ([this] { return toast.getAlpha() == 1.0f; }));
    EXPECT_TRUE (toast.isVisible());
}
