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
    if (! image.isValid())
        return;

    const auto halfWidth = (float) image.getWidth() * 0.5f;
    const auto halfHeight = (float) image.getHeight() * 0.5f;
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

    if (++step == stepsPerTurn)
        step = 0;
}
