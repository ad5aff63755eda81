/*
 * Checks when the spinner advances and what it draws. Its steps move on while the message loop
 * runs, so the tests wait with pumpUntil or pumpFor and then read getStep(). Drawing is checked by
 * calling paint() directly on an image and comparing pixels with the ring picture transformed by
 * hand, or by comparing alpha sums where only the overall shape matters.
 */
#include "look/Spinner.h"

#include "look/ResourceImage.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace
{
// The image starts out transparent, so its alpha is what the spinner drew. It takes the spinner's
// size, which must be set beforehand.
juce::Image paint (Spinner& spinner)
{
    juce::Image image (juce::Image::ARGB, spinner.getWidth(), spinner.getHeight(), true);
    juce::Graphics g (image);
    spinner.paint (g);
    return image;
}

// Measures how much is painted, wherever it lies: one opaque pixel and two half-transparent ones
// give 2.0.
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
    // Adding 60 keeps the remainder from going negative across the wrap: from 58 to 1 is (1 - 58 +
    // 60) % 60 = 3. Whole turns are lost, so equal steps give 0.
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
    // Gets well away from step 0, so that resuming can be told from starting over.
    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() >= 5; }));

    spinner.setVisible (false);
    EXPECT_FALSE (spinner.isTurning());
    const auto stoppedAt = spinner.getStep();
    // The loop has to run here, or a spinner still turning would have no chance to show it.
    pumpFor (100ms);
    EXPECT_EQ (spinner.getStep(), stoppedAt);

    spinner.setVisible (true);
    EXPECT_TRUE (spinner.isTurning());
    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() != stoppedAt; }));
    EXPECT_GE (stepsBetween (stoppedAt, spinner.getStep()), 1);
    // Starting over would fail this: from 5 back to 0 counts as 55 steps. The slack of 3 allows
    // for steps that pass before the wait notices.
    EXPECT_LE (stepsBetween (stoppedAt, spinner.getStep()), 3);
}

TEST (SpinnerTest, AddedVisibleStartsTurningAndAFullTurnIsSixtySteps)
{
    juce::Component parent;
    Spinner spinner;
    // The parent is never shown itself, so the spinner's own visible flag is enough to start it.
    parent.addAndMakeVisible (spinner);
    EXPECT_TRUE (spinner.isTurning());

    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() == 59; }));
    // The step after 59 must be a small one again. A counter running on to 60 would fail the check
    // below.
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

    // A picture of 49 by 48 doubled fills exactly 98 by 96.
    juce::Image expected (juce::Image::ARGB, 98, 96, true);
    {
        juce::Graphics g (expected);
        g.drawImageTransformed (ring, juce::AffineTransform::scale (2.0f), false);
    }

    // Not made visible yet, so this is step 0, the ring without any turn.
    const auto atRest = paint (spinner);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 98; ++x)
            ASSERT_EQ (atRest.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << "," << y;

    spinner.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() >= 10; }));
    // Stops the turning so that the angle stays put for the paint below.
    spinner.setVisible (false);

    // A quarter turn or so moves the gap, yet the ring stays where it was.
    const auto turned = paint (spinner);
    // A ring turned about another point would be partly cut off at the edges and lose coverage.
    EXPECT_NEAR (coverage (turned), coverage (atRest), coverage (atRest) * 0.05);

    double moved = 0.0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 98; ++x)
            moved += std::abs (turned.getPixelAt (x, y).getFloatAlpha() -
                               atRest.getPixelAt (x, y).getFloatAlpha());

    // Equal coverage alone would also fit a ring that never turned, so enough single pixels must
    // have changed too.
    EXPECT_GT (moved, coverage (atRest) * 0.2);
}

TEST (SpinnerTest, EveryAngleAndSizeDrawsAsTheRingTurnedThereOverWhatIsBehind)
{
    const auto ring = loadResourceImage ("loading_loop_rim_png");
    // Required here, because the ring's width and height are divisors below.
    ASSERT_TRUE (ring.isValid());

    const auto behind = juce::Colour (41, 41, 41);
    const auto draw = [&] (int width, int height, const std::function<void (juce::Graphics&)>& painter)
    {
        // Left uncleared, since fillAll covers every pixel. The opaque background makes the
        // comparison include how soft edges blend with it.
        juce::Image image (juce::Image::RGB, width, height, false);
        juce::Graphics g (image);
        g.fillAll (behind);
        painter (g);
        return image;
    };

    Spinner spinner;
    spinner.setVisible (true);

    // The second size stretches width and height by different amounts, which a square one might
    // not show.
    for (const auto size : { juce::Point<int> { 48, 48 }, { 61, 57 } })
    {
        spinner.setSize (size.x, size.y);

        // The first angle at a new size is the last one drawn at the size before.
        for (int angles = 0; angles < 12; ++angles)
        {
            if (angles > 0)
            {
                const auto last = spinner.getStep();
                ASSERT_TRUE (pumpUntil ([&] { return spinner.getStep() != last; }));
            }

            // Read once, after the waiting; both the expected picture and the failure message use
            // this value.
            const auto step = spinner.getStep();

            const auto half = juce::Point<float> ((float) ring.getWidth(), (float) ring.getHeight()) * 0.5f;
            // Order matters: the centre goes to the origin, the ring is turned and moved back, and
            // only then stretched. Stretching first would give another shape when the two scales
            // differ. Step 15 turns by 15 * 2 pi / 60, a quarter turn.
            const auto turned = juce::AffineTransform::translation (-half)
                                    .rotated ((float) step * juce::MathConstants<float>::twoPi / 60.0f)
                                    .translated (half)
                                    .scaled ((float) size.x / (float) ring.getWidth(),
                                             (float) size.y / (float) ring.getHeight());
            const auto expected = draw (
                size.x, size.y, [&] (juce::Graphics& g) { g.drawImageTransformed (ring, turned, false); });

            // The first paint of an angle and the ones after it.
            for (int again = 0; again < 2; ++again)
            {
                const auto painted = draw (size.x, size.y, [&] (juce::Graphics& g) { spinner.paint (g); });

                for (int y = 0; y < size.y; ++y)
                    for (int x = 0; x < size.x; ++x)
                        ASSERT_EQ (painted.getPixelAt (x, y), expected.getPixelAt (x, y))
                            << "step " << step << " at " << x << "," << y << ", paint " << again;
            }
        }
    }
}
