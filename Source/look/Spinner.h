#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** A busy ring that turns while it is visible and stops, keeping its angle, while it is hidden. */
class Spinner final : public juce::Component, private juce::Timer
{
public:
    Spinner();
    ~Spinner() override;

    /** Shows or hides the ring; a visible ring turns, a hidden one stops where it is. */
    void setVisible (bool shouldBeVisible) override;

    /** Which of the 60 angles of a full turn the ring is at, 0 to 59. */
    int getStep() const noexcept { return step; }

    /** True while the ring is turning. */
    bool isTurning() const noexcept { return isTimerRunning(); }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;
    void drawRing (juce::Graphics& g) const;

    juce::Image image;
    std::array<juce::Image, 60> frames; // each angle as drawn at frameSize
    juce::Point<int> frameSize;
    int step = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spinner)
};
