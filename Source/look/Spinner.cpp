/*
 * Draws a picture turning in 60 steps of 20 ms, so a full turn takes 1.2 seconds. setVisible
 * starts and stops the timer; each tick asks for a repaint and moves the step on, and paint shows
 * the picture at that step. At a pixel scale of 1 paint keeps each rotated picture for reuse,
 * otherwise it calls drawRing every time.
 */
#include "Spinner.h"

#include "ResourceImage.h"

namespace
{
constexpr int stepsPerTurn = 60;
constexpr int stepMilliseconds = 20;
} // namespace

Spinner::Spinner() : image (loadResourceImage ("loading_loop_rim_png")) {}

Spinner::~Spinner()
{
    stopTimer();
}

void Spinner::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);

    if (shouldBeVisible)
        startTimer (stepMilliseconds);
    else
        stopTimer();
}

void Spinner::paint (juce::Graphics& g)
{
    // A null image has zero width and height, which drawRing would divide by.
    if (! image.isValid())
        return;

    // Each angle is drawn once and then copied: the ring turning 50 times a second costs a copy a frame.
    // Where the context scales (a display scale), a copy would be coarser than the ring drawn there.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        if (frameSize != getLocalBounds().getBottomRight())
        {
            // Frames drawn at the old size no longer fit; each is redrawn when its step next comes
            // up.
            for (auto& frame : frames)
                frame = {};

            frameSize = getLocalBounds().getBottomRight();
        }

        auto& frame = frames[(size_t) step];

        if (! frame.isValid())
        {
            frame = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
            juce::Graphics frameGraphics (frame);
            drawRing (frameGraphics);
        }

        g.drawImageAt (frame, 0, 0);
        return;
    }

    drawRing (g);
}

void Spinner::drawRing (juce::Graphics& g) const
{
    const auto halfWidth = (float) image.getWidth() * 0.5f;
    const auto halfHeight = (float) image.getHeight() * 0.5f;
    // Step 15 gives 15 * 2 pi / 60, a quarter turn.
    const auto angle = (float) step * juce::MathConstants<float>::twoPi / (float) stepsPerTurn;

    const auto transform = juce::AffineTransform::translation (-halfWidth, -halfHeight)
                               .rotated (angle)
                               .translated (halfWidth, halfHeight)
                               .scaled ((float) getWidth() / (float) image.getWidth(),
                                        (float) getHeight() / (float) image.getHeight());

    g.drawImageTransformed (image, transform, false);
}

void Spinner::timerCallback()
{
    repaint();

    // Wraps from 59 to 0, because step also indexes the 60 frames.
    if (++step == stepsPerTurn)
        step = 0;
}
