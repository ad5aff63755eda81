#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The button and text styles of the views. Each is set on single buttons and labels only. */
namespace lookandfeel
{
/** Text buttons in Roboto Medium 14, whatever their height. */
class ZazizeGenericButtonLookAndFeel : public juce::LookAndFeel_V3
{
public:
    ZazizeGenericButtonLookAndFeel() = default;

    /** Roboto Medium 14 for every button and height. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
};

/** The action button: a pill in the button colour that darkens when hovered and more when pressed; a
    disabled one is a faint white pill with faint white text, whatever its own colours. */
class ConnectButtonLookAndFeel final : public ZazizeGenericButtonLookAndFeel
{
public:
    ConnectButtonLookAndFeel() = default;

    /** Fills the pill in the colour for the button's state. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Draws the text centred in up to two lines, in the text colour or, when disabled, faint white. */
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

/** A link: the button colour with a one-pixel underline inset 38 pixels at both ends; hover and press
    change nothing. */
class UrlButtonLookAndFeel final : public ZazizeGenericButtonLookAndFeel
{
public:
    UrlButtonLookAndFeel() = default;

    /** Fills the button colour and draws the underline. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
/** A text of sentences: wrapped only where there is a space (so "USB-C" stays whole), never squeezed
    sideways, each line centred and the block centred in the label's area inside its border. */
class WrappedTextLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    WrappedTextLookAndFeel() = default;

    /** Draws the label's text wrapped at spaces in its font and text colour. */
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
};
/** The look of everything that names none of its own: JUCE's, but for the message boxes, whose icon stands
    whole inside the box, left of the title. Set as the default before the first window is made. */
class ProgramLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    ProgramLookAndFeel() = default;

    /** The box, its icon inside the column left of the text, and the text. */
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
};
} // namespace lookandfeel
