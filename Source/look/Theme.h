#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Colours and fonts shared by every view. */
namespace theme
{
inline const juce::Colour accentRed { 224, 32, 32 };
inline const juce::Colour textWhite { 255, 255, 255 };
inline const juce::Colour grey130 { 130, 130, 130 };
inline const juce::Colour grey115 { 115, 115, 115 };
inline const juce::Colour grey210 { 210, 210, 210 };
inline const juce::Colour greyLine = juce::Colour (66, 66, 66).withAlpha ((juce::uint8) 128);
inline const juce::Colour grey120 { 120, 120, 120 };
inline const juce::Colour grey230 { 230, 230, 230 };
inline const juce::Colour grey69 { 69, 69, 69 };
inline const juce::Colour grey240 { 240, 240, 240 };

/** Roboto at the sizes the views use, from the fonts compiled into the program. Message thread. */
juce::Font fontMedium14();
juce::Font fontBold14();
juce::Font fontRegular16();
juce::Font fontBold18();

/** Roboto Regular, the typeface of texts that name no font of their own. Message thread. */
juce::Typeface::Ptr regularTypeface();
} // namespace theme
