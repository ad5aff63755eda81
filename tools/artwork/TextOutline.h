#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{
/** Text as an outline centred on a point, so that it scales and fills like every other shape. */
inline juce::Path textOutline (const juce::String& text, const juce::Font& font, juce::Point<float> centre)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    path.applyTransform (juce::AffineTransform::translation (centre - path.getBounds().getCentre()));
    return path;
}
} // namespace artwork
