#include "LookAndFeels.h"

#include "Theme.h"

namespace lookandfeel
{
namespace
{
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

    if (! button.isEnabled())
        colour = theme::textWhite.withMultipliedAlpha (disabledPillAlpha);
    else if (shouldDrawButtonAsDown)
        colour = backgroundColour.darker (pressedDarkening).darker (pressedDarkening);
    else if (shouldDrawButtonAsHighlighted)
        colour = backgroundColour.darker (pressedDarkening);

    const auto height = (float) button.getHeight();
    g.setColour (colour);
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
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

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
} // namespace lookandfeel
