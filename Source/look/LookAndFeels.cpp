#include "LookAndFeels.h"

#include "Theme.h"

namespace lookandfeel
{
namespace
{
// Each step divides the colour channels by 1.4. Hover takes one step and press two, so a channel
// of 196 goes to about 140 and then 100.
constexpr float pressedDarkening = 0.4f;
constexpr float disabledPillAlpha = 0.1f;
constexpr float disabledTextAlpha = 0.15f;
constexpr int underlineInset = 38;
} // namespace

juce::Font ZazizeGenericButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return theme::fontMedium14();
}

void ConnectButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                     const juce::Colour& backgroundColour,
                                                     bool shouldDrawButtonAsHighlighted,
                                                     bool shouldDrawButtonAsDown)
{
    auto colour = backgroundColour;

    // Tested first, so hover and press cannot change a disabled button.
    if (! button.isEnabled())
        colour = theme::textWhite.withMultipliedAlpha (disabledPillAlpha);
    else if (shouldDrawButtonAsDown)
        colour = backgroundColour.darker (pressedDarkening).darker (pressedDarkening);
    else if (shouldDrawButtonAsHighlighted)
        colour = backgroundColour.darker (pressedDarkening);

    const auto height = (float) button.getHeight();
    g.setColour (colour);
    // A radius of half the height makes the ends full semicircles: 20 on a button 40 high.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), height, height * 0.5f);
}

void ConnectButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    if (button.isEnabled())
        g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                : juce::TextButton::textColourOffId));
    else
        g.setColour (theme::textWhite.withMultipliedAlpha (disabledTextAlpha));

    // The same text box as JUCE's own text buttons.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    // For a button 300 by 40 and a font height of 14, yIndent is 4, cornerSize 20 and fontHeight
    // 8. Both side indents are then min (8, 2 + 20 / 2) = 8, which leaves a text box 284 wide and
    // 32 high.
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    // The indents can use up a very narrow button, which then gets no text.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth,
                          button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

void UrlButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                 const juce::Colour& backgroundColour, bool, bool)
{
    g.setColour (backgroundColour);
    g.fillRect (button.getLocalBounds());
    g.setColour (theme::greyLine);
    g.fillRect (underlineInset, button.getHeight() - 1, button.getWidth() - 2 * underlineInset, 1);
}
void WrappedTextLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (getLabelFont (label), label.getText(), area.getX(), area.getY(), area.getWidth(),
                             juce::Justification::horizontallyCentred);

    const auto box = glyphs.getBoundingBox (0, -1, true);
    glyphs.moveRangeOfGlyphs (0, -1, 0.0f, std::round (area.getCentreY() - box.getCentreY()));
    g.setColour (label.findColour (juce::Label::textColourId));
    glyphs.draw (g);
}
void ProgramLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                       const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    // JUCE keeps this much free left of a message box's text for its icon.
    constexpr int iconColumn = 80;
    constexpr float cornerSize = 4.0f;
    const juce::Rectangle<float> iconArea (16.0f, 26.0f, 48.0f, 48.0f);

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    const auto type = alert.getAlertType();
    int iconSpace = 0;

    if (type != juce::MessageBoxIconType::NoIcon)
    {
        juce::Path icon;
        juce::juce_wchar character = '!';
        auto colour = juce::Colour (0x66ff2a00);

        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(),
                              iconArea.getBottom(), iconArea.getX(), iconArea.getBottom());
            icon = icon.createPathWithRoundedCorners (3.0f);
        }
        else
        {
            character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
            icon.addEllipse (iconArea);
        }

        // The sign is cut out of the shape.
        juce::GlyphArrangement sign;
        sign.addFittedText (theme::fontBold18().withHeight (iconArea.getHeight() * 0.7f),
                            juce::String::charToString (character), iconArea.getX(), iconArea.getY(),
                            iconArea.getWidth(), iconArea.getHeight(), juce::Justification::centred, 1);
        sign.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
        iconSpace = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    const juce::Rectangle<int> text (bounds.getX() + iconSpace, 30, bounds.getWidth(),
                                     bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, text.toFloat());
}
} // namespace lookandfeel
