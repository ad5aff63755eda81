/*
 * Paints the badges, call-outs and small icons with filled and stroked paths, each layer covering
 * the one before it. Badge and call-out measures are fractions of the radius or text height, so
 * these marks scale as a whole, while the two icons use fixed stroke widths and fit their radius
 * to the area. Lettering is turned into outlines first, which lets it be centred by its visible
 * shape.
 */
#include "Marks.h"
#include "Palette.h"
#include "TextOutline.h"

#include "look/Theme.h"

namespace artwork::marks
{
namespace
{
using juce::Colour;
using juce::Path;
using juce::Point;
using juce::Rectangle;

Rectangle<float> square (Point<float> centre, float radius)
{
    return Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
}

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

void drawBadge (juce::Graphics& g, Point<float> centre, float radius, Badge badge)
{
    // A dark collar cuts the badge out of whatever it sits on.
    Path collar;
    // At a radius of 30 the collar reaches 34.2, leaving a dark ring of 4.2 around the disc. Its
    // shadow goes down first so that the collar covers the inner part.
    collar.addEllipse (square (centre, radius * 1.14f));
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), juce::roundToInt (radius * 0.3f),
                      { 0, juce::roundToInt (radius * 0.08f) })
        .drawForPath (g, collar);
    g.setColour (Colour (24, 24, 26));
    g.fillPath (collar);

    const auto ok = badge == Badge::ok;
    const auto disc = square (centre, radius);
    g.setGradientFill (juce::ColourGradient::vertical (
        ok ? palette::okGreenTop : palette::warnRedTop, disc.getY(),
        ok ? palette::okGreenBottom : palette::warnRedBottom, disc.getBottom()));
    g.fillEllipse (disc);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    // The inset is half the line thickness, so the rim's outer edge falls on the edge of the disc.
    g.drawEllipse (disc.reduced (radius * 0.03f), radius * 0.06f);

    g.setColour (juce::Colours::white);

    if (ok)
    {
        Path tick;
        tick.startNewSubPath (centre.translated (-radius * 0.42f, radius * 0.02f));
        tick.lineTo (centre.translated (-radius * 0.12f, radius * 0.32f));
        tick.lineTo (centre.translated (radius * 0.44f, -radius * 0.3f));
        g.strokePath (tick, roundStroke (radius * 0.2f));
    }
    else
    {
        // With its round cap the bar starts 0.585 of the radius above the centre, and the dot ends
        // 0.585 below it, so the mark is balanced vertically.
        Path bar;
        bar.startNewSubPath (centre.translated (0.0f, -radius * 0.48f));
        bar.lineTo (centre.translated (0.0f, radius * 0.12f));
        g.strokePath (bar, roundStroke (radius * 0.21f));
        g.fillEllipse (square (centre.translated (0.0f, radius * 0.46f), radius * 0.125f));
    }
}

void drawCallout (juce::Graphics& g, Rectangle<float> target, Point<float> labelAt, const juce::String& label,
                  float textHeight)
{
    const auto lineWidth = textHeight * 0.08f;
    const auto frame = target.expanded (textHeight * 0.22f);
    g.setColour (palette::calloutLine);
    g.drawRoundedRectangle (frame, textHeight * 0.2f, lineWidth);

    const auto letters = textOutline (label, theme::fontBold18().withHeight (textHeight), labelAt);
    // Measured from the bottom of the actual glyphs, so the gap stays the same for any label. The
    // label has to lie above the target.
    const auto lineTop = letters.getBounds().getBottom() + textHeight * 0.35f;

    Path leader;
    // The line rises straight from the middle of the frame and ignores labelAt.x, so the caller
    // has to centre the label over the target.
    leader.startNewSubPath (frame.getCentreX(), frame.getY());
    leader.lineTo (frame.getCentreX(), lineTop);
    g.strokePath (leader, juce::PathStrokeType (lineWidth));
    g.fillEllipse (square ({ frame.getCentreX(), lineTop }, lineWidth * 1.6f));

    g.setColour (palette::calloutText);
    g.fillPath (letters);
}

void drawHelpIcon (juce::Graphics& g, Rectangle<float> area)
{
    g.setColour (juce::Colours::white);
    const auto centre = area.getCentre();
    const auto stroke = 1.3f;
    // Half the stroke lies outside the radius, so it is taken off along with a 0.35 margin. For 19
    // x 18 this gives 9 - 0.65 - 0.35 = 8.
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - stroke * 0.5f - 0.35f;
    g.drawEllipse (square (centre, radius), stroke);

    g.fillPath (textOutline ("?", theme::fontBold18().withHeight (radius * 2.0f), centre));
}

void drawSpinnerRing (juce::Graphics& g, Rectangle<float> area)
{
    const auto centre = area.getCentre();
    const auto stroke = 4.6f;
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - stroke * 0.5f - 1.0f;

    // Open from twelve to three o'clock; the spinner turns it about the picture's centre.
    Path arc;
    // Angles run clockwise from twelve o'clock, so the arc goes from three o'clock round to
    // twelve. The round caps reach slightly into the gap.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::MathConstants<float>::halfPi,
                       juce::MathConstants<float>::twoPi, true);
    g.setColour (palette::accentRed);
    g.strokePath (arc, roundStroke (stroke));
}
} // namespace artwork::marks
