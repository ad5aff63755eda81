/*
 * Holds the shared colours as inline constants, so every source that includes them uses the same
 * definitions. Each is given as red, green and blue and is fully opaque; code that needs
 * translucency has to derive it.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The few colours the artwork is drawn in, so that every picture reads as one set. */
namespace artwork::palette
{
inline const juce::Colour accentRed { 224, 32, 32 };
// Fills the whole connect picture, which has no alpha channel to let the window show through.
inline const juce::Colour connectBackground { 30, 30, 30 };

inline const juce::Colour tolexTop { 62, 62, 66 };
inline const juce::Colour tolexBottom { 36, 36, 39 };
inline const juce::Colour edgeLight { 128, 128, 134 };
inline const juce::Colour edgeDark { 58, 58, 62 };

inline const juce::Colour panelTop { 84, 84, 89 };
inline const juce::Colour panelBottom { 54, 54, 58 };
inline const juce::Colour clothTop { 30, 30, 32 };
inline const juce::Colour clothBottom { 19, 19, 21 };
inline const juce::Colour rubber { 16, 16, 18 };

inline const juce::Colour metalLight { 206, 206, 210 };
inline const juce::Colour metalDark { 112, 112, 118 };
inline const juce::Colour hole { 9, 9, 10 };

inline const juce::Colour calloutLine { 196, 196, 200 };
inline const juce::Colour calloutText { 236, 236, 238 };

// Badge discs fade from the Top colour at their upper edge to the Bottom colour at the lower one.
inline const juce::Colour okGreenTop { 82, 204, 104 };
inline const juce::Colour okGreenBottom { 40, 158, 70 };
inline const juce::Colour warnRedTop { 240, 72, 64 };
inline const juce::Colour warnRedBottom { 200, 24, 24 };
} // namespace artwork::palette
