/*
 * Builds ready-styled labels and buttons and hands over ownership; the caller still has to add
 * them to a parent. The sizes given are starting sizes that a later layout may replace.
 */
#include "ViewParts.h"

#include "look/Theme.h"

namespace viewparts
{
std::unique_ptr<juce::Label> makeCentredLabel (const juce::Font& font, juce::Colour colour, int width,
                                               int height)
{
    auto label = std::make_unique<juce::Label>();
    label->setFont (font);
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, colour);
    label->setSize (width, height);
    return label;
}

std::unique_ptr<juce::TextButton> makeActionButton (const juce::String& text, juce::LookAndFeel& lookAndFeel,
                                                    std::function<void()> onClick, int width)
{
    auto button = std::make_unique<juce::TextButton>();
    button->setButtonText (text);
    // On and off are the toggle states; with both set, the text is the same in either.
    button->setColour (juce::TextButton::textColourOnId, theme::textWhite);
    button->setColour (juce::TextButton::textColourOffId, theme::textWhite);
    button->setColour (juce::TextButton::buttonColourId, theme::accentRed);
    button->setSize (width, 40);
    button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The button does not own the look-and-feel: it must outlive the button or be unset first, as
    // UpdateView's destructor does.
    button->setLookAndFeel (&lookAndFeel);
    button->onClick = std::move (onClick);
    return button;
}
} // namespace viewparts
