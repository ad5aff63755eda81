#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Pieces the views build alike. */
namespace viewparts
{
/** An unnamed, centred label in the font and colour, of the given size. */
std::unique_ptr<juce::Label> makeCentredLabel (const juce::Font& font, juce::Colour colour, int width,
                                               int height);

/** The red pill action button, running the callback when pressed. */
std::unique_ptr<juce::TextButton> makeActionButton (const juce::String& text, juce::LookAndFeel& lookAndFeel,
                                                    std::function<void()> onClick, int width);
} // namespace viewparts
