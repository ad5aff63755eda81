/*
 * Shows a text on a rounded panel that fades in, stays a while and fades out. The desktop's shared
 * animator does the fades and this object's timer decides when the second one starts, so a new
 * showFor() while one is showing starts the time afresh.
 */
#include "MessageToast.h"

#include "Theme.h"

namespace
{
constexpr int fadeMilliseconds = 500;
constexpr float cornerSize = 10.0f;
} // namespace

MessageToast::MessageToast()
{
    label = std::make_unique<juce::Label>();
    label->setFont (theme::fontRegular16());
    label->setColour (juce::Label::textColourId, theme::grey240);
    label->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*label);

    // Transparent until first shown, so the parent can add it visible from the start.
    setAlpha (0.0f);
}

MessageToast::~MessageToast()
{
    stopTimer();
    // The animator may be in mid-fade on this component; false leaves it as it is instead of
    // jumping to the end state.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
}

void MessageToast::setText (const juce::String& text)
{
    label->setText (text, juce::dontSendNotification);
}

juce::String MessageToast::getText() const
{
    return label->getText();
}

void MessageToast::showFor (int milliseconds)
{
    stopTimer();
    juce::Desktop::getInstance().getAnimator().fadeIn (this, fadeMilliseconds);
    // Counted from the start of the fade-in: 3000 means 500 fading in and 2500 fully shown.
    startTimer (milliseconds);
}

void MessageToast::paint (juce::Graphics& g)
{
    g.setColour (theme::grey69);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
}

void MessageToast::resized()
{
    label->setBounds (0, 0, getWidth(), getHeight());
}

void MessageToast::timerCallback()
{
    juce::Desktop::getInstance().getAnimator().fadeOut (this, fadeMilliseconds);
    // JUCE timers repeat until stopped; one fade-out is enough.
    stopTimer();
}
