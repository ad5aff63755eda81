#pragma once

#include <juce_graphics/juce_graphics.h>

/** The marks drawn over or beside the amplifier, and the two small icons. All in picture pixels. */
namespace artwork::marks
{
enum class Badge
{
    ok,
    warning
};

/** A round status badge: a green check mark or a red exclamation mark. */
void drawBadge (juce::Graphics& g, juce::Point<float> centre, float radius, Badge badge);

/** Frames target and runs a line from it up to a label of the given text height, centred on labelAt. */
void drawCallout (juce::Graphics& g, juce::Rectangle<float> target, juce::Point<float> labelAt,
                  const juce::String& label, float textHeight);

/** A question mark in a circle outline, in opaque white, filling the picture. */
void drawHelpIcon (juce::Graphics& g, juce::Rectangle<float> area);

/** A red ring open over a quarter of its circumference, centred in the picture. */
void drawSpinnerRing (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace artwork::marks
