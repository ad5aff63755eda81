#include "look/Spinner.h"

#include "look/ResourceImage.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace
{
juce::Image paint (Spinner& spinner)
{
    juce::Image image (juce::Image::ARGB, spinner.getWidth(), spinner.getHeight(), true);
    juce::Graphics g (image);
    spinner.paint (g);
    return image;
}

double coverage (const juce::Image& image)
{
    double sum = 0.0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getFloatAlpha();

    return sum;
}

/** Steps a turn on from `from` to `to`. */
int stepsBetween (int from, int to)
{
    return (to - from + 60) % 60;
}
} // namespace

TEST (SpinnerTest, TurnsOnlyWhileVisibleAndResumesAtItsLastAngle)
{
    Spinner spinner;
    EXPECT_FALSE (spinner.isTurning());
    EXPECT_EQ (spinner.getStep(), 0);

    spinner.setVisible (true);
    EXPECT_TRUE (spinner.isTurning());
    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() >= 5; }));

    spinner.setVisible (false);
    EXPECT_FALSE (spinner.isTurning());
    const auto stoppedAt = spinner.getStep();
    pumpFor (100ms);
    EXPECT_EQ (spinner.getStep(), stoppedAt);

    spinner.setVisible (true);
    EXPECT_TRUE (spinner.isTurning());
    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() != stoppedAt; }));
    EXPECT_GE (stepsBetween (stoppedAt, spinner.getStep()), 1);
    EXPECT_LE (stepsBetween (stoppedAt, spinner.getStep()), 3);
}

TEST (SpinnerTest, AddedVisibleStartsTurningAndAFullTurnIsSixtySteps)
{
    juce::Component parent;
    Spinner spinner;
    parent.addAndMakeVisible (spinner);
    EXPECT_TRUE (spinner.isTurning());

    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() == 59; }));
    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() != 59; }));
    EXPECT_LE (spinner.getStep(), 2);
}

TEST (SpinnerTest, DrawsTheRingStretchedOverItselfTurningAboutItsCentre)
{
    const auto ring = loadResourceImage ("loading_loop_rim_png");

    if (! ring.isValid())
        GTEST_SKIP() << "the spinner picture is not compiled in yet";

    Spinner spinner;
    spinner.setSize (98, 96);

    juce::Image expected (juce::Image::ARGB, 98, 96, true);
    {
        juce::Graphics g (expected);
        g.drawImageTransformed (ring, juce::AffineTransform::scale (2.0f), false);
    }

    const auto atRest = paint (spinner);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 98; ++x)
            ASSERT_EQ (atRest.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << "," << y;

    spinner.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() >= 10; }));
    spinner.setVisible (false);

    // A quarter turn or so moves the gap, yet the ring stays where it was.
    const auto turned = paint (spinner);
    EXPECT_NEAR (coverage (turned), coverage (atRest), coverage (atRest) * 0.05);

    double moved = 0.0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 98; ++x)
            moved += std::abs (turned.getPixelAt (x, y).getFloatAlpha() -
                               atRest.getPixelAt (x, y).getFloatAlpha());

    EXPECT_GT (moved, coverage (atRest) * 0.2);
}
