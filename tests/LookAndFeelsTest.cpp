/*
 * Calls the drawing methods of the look-and-feel classes directly on a button and examines the
 * result pixel by pixel. Two helpers paint background and text apart, each into its own
 * transparent image of the button's size, so alpha tells what was drawn. The tests then read
 * single pixels, compare whole images, or set the text against JUCE's own rendering. The
 * look-and-feel objects are passed as arguments and never installed on a button. A button needs
 * its size before it is painted, because the images take their size from it.
 */
#include "look/LookAndFeels.h"
#include "look/Theme.h"

#include <gtest/gtest.h>

namespace
{
// The pixel positions in the pill tests rely on this size: (100, 20) is the middle and (199, 39)
// the last pixel.
constexpr int buttonWidth = 200;
constexpr int buttonHeight = 40;

// Stands in for the mouse state. The values go straight to the drawing call, so no mouse events or
// visible window are needed.
struct Flags
{
    bool highlighted;
    bool down;
};

juce::Image paintBackground (juce::LookAndFeel& lookAndFeel, juce::Button& button, juce::Colour colour,
                             Flags flags)
{
    // The last argument clears the image, so an alpha of 0 later means that nothing was drawn
    // there.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, colour, flags.highlighted, flags.down);
    return image;
}

// Draws no background, so the alpha of a pixel is the text's own opacity times how much of the
// pixel a glyph covers.
juce::Image paintText (juce::LookAndFeel& lookAndFeel, juce::TextButton& button)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonText (g, button, false, false);
    return image;
}

// Visits only the area of the first image, so callers must pass images of equal size. Both come
// from the same button here.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Gives the opacity of the text itself, since some pixel is normally covered wholly by a glyph
// while edge pixels are weaker. A blank image gives 0.
juce::uint8 maxAlpha (const juce::Image& image)
{
    juce::uint8 result = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            result = std::max (result, image.getPixelAt (x, y).getAlpha());

    return result;
}

/** Translucent pixels are stored premultiplied, so reading them back may be off by one. */
void expectRgba (juce::Colour actual, int r, int g, int b, int a, int tolerance = 0)
{
    EXPECT_NEAR (actual.getRed(), r, tolerance);
    EXPECT_NEAR (actual.getGreen(), g, tolerance);
    EXPECT_NEAR (actual.getBlue(), b, tolerance);
    EXPECT_NEAR (actual.getAlpha(), a, tolerance);
}

/** JUCE's own text-button text, in the font the buttons use. */
class StandardText final : public juce::LookAndFeel_V2
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int) override { return theme::fontMedium14(); }
};

class ConnectButtonTest : public ::testing::Test
{
protected:
    ConnectButtonTest()
    {
        // Both toggle states start with the same text colour; tests that care about the difference
        // set their own.
        button.setSize (buttonWidth, buttonHeight);
        button.setButtonText ("Update Firmware");
        button.setColour (juce::TextButton::textColourOffId, theme::textWhite);
        button.setColour (juce::TextButton::textColourOnId, theme::textWhite);
    }

    lookandfeel::ConnectButtonLookAndFeel lookAndFeel;
    juce::TextButton button;
};
} // namespace

TEST (ButtonFontTest, EveryButtonGetsRobotoMedium14WhateverItsHeight)
{
    lookandfeel::ZazizeGenericButtonLookAndFeel generic;
    lookandfeel::ConnectButtonLookAndFeel connect;
    lookandfeel::UrlButtonLookAndFeel url;
    juce::TextButton button;

    // The casts give the list a single element type; three different pointer types could not be
    // deduced. The calls through the base pointer also show that the overrides are virtual.
    for (juce::LookAndFeel_V3* lookAndFeel :
         { static_cast<juce::LookAndFeel_V3*> (&generic), static_cast<juce::LookAndFeel_V3*> (&connect),
           static_cast<juce::LookAndFeel_V3*> (&url) })
    {
        // JUCE's default button font scales with low heights, so a missing override would show at
        // a height of 10.
        for (const int height : { 10, 40, 200 })
        {
            const auto font = lookAndFeel->getTextButtonFont (button, height);
            EXPECT_EQ (font.getTypefaceName(), "Roboto");
            EXPECT_EQ (font.getTypefaceStyle(), "Medium");
            EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
        }
    }
}

TEST_F (ConnectButtonTest, PillIsTheButtonColourDarkenedOnceWhenHighlightedAndTwiceWhenPressed)
{
    // Each darkening divides every component by 1.4 (rounded down); a press wins over a highlight.
    const auto normal = paintBackground (lookAndFeel, button, theme::accentRed, { false, false });
    const auto highlighted = paintBackground (lookAndFeel, button, theme::accentRed, { true, false });
    const auto down = paintBackground (lookAndFeel, button, theme::accentRed, { false, true });
    const auto downAndHighlighted = paintBackground (lookAndFeel, button, theme::accentRed, { true, true });

    // 224 / 1.4 is 160 and 32 / 1.4 is 22 after rounding down. The second step starts from those:
    // 160 gives 114 and 22 gives 15. Dividing 32 once by 1.96 would give 16, so the steps must be
    // applied one after the other.
    expectRgba (normal.getPixelAt (100, 20), 224, 32, 32, 255);
    expectRgba (highlighted.getPixelAt (100, 20), 160, 22, 22, 255);
    expectRgba (down.getPixelAt (100, 20), 114, 15, 15, 255);
    EXPECT_TRUE (samePixels (down, downAndHighlighted));
}

TEST_F (ConnectButtonTest, PillHasSemicircularEnds)
{
    const auto image = paintBackground (lookAndFeel, button, theme::accentRed, { false, false });

    // The ends curve with a radius of about half the height, 20. Pixel (4, 4) has its centre 15.5
    // from the arc's centre both ways, about 21.9 in all, so it lies outside. The others mirror it
    // or sit in the extreme corners.
    for (const auto& corner :
         { juce::Point<int> (0, 0), juce::Point<int> (4, 4), juce::Point<int> (195, 4),
           juce::Point<int> (4, 35), juce::Point<int> (195, 35), juce::Point<int> (199, 39) })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString();

    // These lie just inside the outline, 17.5 or 18.5 from the nearest arc centre, and catch a
    // pill that is too small.
    for (const auto& inside : { juce::Point<int> (2, 20), juce::Point<int> (197, 20),
                                juce::Point<int> (20, 1), juce::Point<int> (20, 38) })
        EXPECT_EQ (image.getPixelAt (inside.x, inside.y).getAlpha(), 255) << inside.toString();
}

TEST_F (ConnectButtonTest, DisabledButtonIsAFaintWhitePillWithFaintWhiteTextWhateverItsColours)
{
    button.setEnabled (false);
    // Black text is set on purpose: if the disabled style still used the button's colour, the
    // whiteness check below would fail.
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);

    for (const auto colour : { theme::accentRed, juce::Colours::black })
    {
        for (const auto flags : { Flags { false, false }, Flags { true, false }, Flags { false, true } })
        {
            // 10 % of full alpha, white once unpremultiplied.
            const auto pill = paintBackground (lookAndFeel, button, colour, flags).getPixelAt (100, 20);
            // 255 * 0.10 is 25.5, rounded to 26. The colour gets a margin because converting back
            // from premultiplied values loses precision.
            EXPECT_EQ (pill.getAlpha(), 26);
            EXPECT_GE (pill.getRed(), 245);
            EXPECT_GE (pill.getGreen(), 245);
            EXPECT_GE (pill.getBlue(), 245);
        }
    }

    const auto text = paintText (lookAndFeel, button);
    const auto strongest = maxAlpha (text);
    // 255 * 0.15 is 38.25, so 38 is the upper limit, with a little room below for a glyph that
    // does not quite fill a pixel.
    EXPECT_GE (strongest, 36); // 15 % of full alpha where a glyph covers a pixel wholly
    EXPECT_LE (strongest, 38);

    for (int y = 0; y < text.getHeight(); ++y)
        for (int x = 0; x < text.getWidth(); ++x)
        {
            // Faint edge pixels are left out, because their colour is too coarse once
            // unpremultiplied. At alpha 5 one stored step is worth 51 in the result, at alpha 30
            // only 8.5.
            if (const auto pixel = text.getPixelAt (x, y); pixel.getAlpha() >= 30)
            {
                EXPECT_TRUE (pixel.getRed() >= 240 && pixel.getGreen() >= 240 && pixel.getBlue() >= 240)
                    << x << "," << y << " " << pixel.toDisplayString (true);
            }
        }
}

TEST_F (ConnectButtonTest, EnabledTextIsDrawnLikeJuceStandardButtonTextInTheToggleStateColour)
{
    struct Case
    {
        int width;
        int height;
        int connectedEdges;
        bool toggled;
        const char* text;
    };

    // The rows cover both toggle states, connected edges, which change the space JUCE leaves
    // beside the text, and texts too long for the button, which must be squeezed or cut the same
    // way.
    const Case cases[] = {
        { 200, 40, 0, false, "Update Firmware" },
        { 200, 40, 0, true, "Update Firmware" },
        { 120, 40, juce::Button::ConnectedOnLeft, false, "Update Wireless Module" },
        { 120, 40, juce::Button::ConnectedOnRight, false, "Update Wireless Module" },
        { 60, 10, 0, false, "Next step after this one" },
        { 375, 40, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, false, "Retry" },
    };

    StandardText standard;
    // Two clearly different opaque colours, so picking the wrong one for the toggle state changes
    // the pixels.
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::lime);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::blue);

    for (const auto& c : cases)
    {
        button.setSize (c.width, c.height);
        button.setConnectedEdges (c.connectedEdges);
        // Without a notification, so changing the state only affects the drawing.
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setButtonText (c.text);

        const auto image = paintText (lookAndFeel, button);
        // Guards the comparison after it: two blank images would count as equal too.
        EXPECT_EQ (maxAlpha (image), 255) << c.text;
        // The same button goes to both, so size, edges, state and colours are identical and only
        // the drawing code differs.
        EXPECT_TRUE (samePixels (image, paintText (standard, button)))
            << c.width << "x" << c.height << " " << c.text;
    }
}

TEST (UrlButtonTest, FillsTheColourAndDrawsAOnePixelUnderlineInset38PixelsWhateverTheState)
{
    lookandfeel::UrlButtonLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setSize (375, 40);

    // With a transparent button colour, the underline is all that remains visible.
    const auto image =
        paintBackground (lookAndFeel, button, juce::Colours::transparentBlack, { false, false });

    for (const auto flags : { Flags { true, false }, Flags { false, true }, Flags { true, true } })
        EXPECT_TRUE (samePixels (
            image, paintBackground (lookAndFeel, button, juce::Colours::transparentBlack, flags)));

    // The line starts at 38 and ends before 375 - 38 = 337, so 38 and 336 are its first and last
    // pixels. It lies on the bottom row, 39, and the clear pixel in row 38 proves it is one pixel
    // thick.
    EXPECT_EQ (image.getPixelAt (37, 39).getAlpha(), 0);
    expectRgba (image.getPixelAt (38, 39), 66, 66, 66, 128, 1);
    expectRgba (image.getPixelAt (336, 39), 66, 66, 66, 128, 1);
    EXPECT_EQ (image.getPixelAt (337, 39).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (200, 38).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (200, 0).getAlpha(), 0);

    const auto filled = paintBackground (lookAndFeel, button, juce::Colours::blue, { false, false });
    // The first and the last pixel show that the fill reaches the corners, square and without the
    // inset of the line.
    expectRgba (filled.getPixelAt (0, 0), 0, 0, 255, 255);
    expectRgba (filled.getPixelAt (374, 39), 0, 0, 255, 255);
    // The line is translucent, so over the fill it must give the blend of both colours. This also
    // fixes the order: fill first, line on top.
    const auto blended = juce::Colours::blue.overlaidWith (theme::greyLine);
    expectRgba (filled.getPixelAt (200, 39), blended.getRed(), blended.getGreen(), blended.getBlue(), 255, 1);
}
