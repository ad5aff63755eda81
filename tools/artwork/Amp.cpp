/*
 * Draws an amplifier cabinet, front and rear, in one fixed coordinate space whose origin is the
 * cabinet's top left corner. drawFront and drawRear paint from back to front, so each part covers
 * what earlier parts left beneath it, and they share the floor shadow, feet, handle and cabinet.
 * Shapes come from roundedRect, circle or a path built in place, and fillVertical and
 * strokeVertical shade them. placeCabinet gives the transform that puts this space on the page,
 * and rearSockets tells where two of the sockets lie in it.
 */
#include "Amp.h"
#include "Palette.h"
#include "TextOutline.h"

#include "look/Theme.h"

#include <array>

namespace artwork::amp
{
namespace
{
using juce::Colour;
using juce::Path;
using juce::Point;
using juce::Rectangle;

// Panel and lower area share their left edge and width, 24 to 576, and are centred on x = 300, as
// are the handle and the logo plate. The panel ends at y = 132 and the lower area starts at 152,
// which leaves a strip of 20 between them.
const Rectangle<float> cabinet { 0.0f, 0.0f, cabinetWidth, cabinetHeight };
const Rectangle<float> panelArea { 24.0f, 22.0f, 552.0f, 110.0f };
const Rectangle<float> lowerArea { 24.0f, 152.0f, 552.0f, 284.0f };

constexpr float cabinetCorner = 28.0f;

// The gradient runs over the path's own height, so a small screw and the whole cabinet both go
// from the full top colour to the full bottom one.
void fillVertical (juce::Graphics& g, const Path& path, Colour top, Colour bottom)
{
    const auto bounds = path.getBounds();
    g.setGradientFill (juce::ColourGradient::vertical (top, bounds.getY(), bottom, bounds.getBottom()));
    g.fillPath (path);
}

void strokeVertical (juce::Graphics& g, const Path& path, float width, Colour top, Colour bottom)
{
    const auto bounds = path.getBounds();
    g.setGradientFill (juce::ColourGradient::vertical (top, bounds.getY(), bottom, bounds.getBottom()));
    g.strokePath (path, juce::PathStrokeType (width));
}

Path roundedRect (Rectangle<float> area, float corner)
{
    Path path;
    path.addRoundedRectangle (area, corner);
    return path;
}

Path circle (Point<float> centre, float radius)
{
    Path path;
    path.addEllipse (Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    return path;
}

// Paints the shadow alone; a caller that wants the shape itself fills the path afterwards, over
// the shadow.
void shadow (juce::Graphics& g, const Path& path, float alpha, int radius, Point<int> offset)
{
    juce::DropShadow (juce::Colours::black.withAlpha (alpha), radius, offset).drawForPath (g, path);
}

//==============================================================================
void drawFloorShadow (juce::Graphics& g)
{
    // The ellipse is never filled; only its blurred shadow shows. It reaches from 6 above the
    // cabinet's bottom edge to 12 below, and the feet and cabinet drawn later cover its upper
    // part.
    Path footprint;
    footprint.addEllipse (30.0f, cabinetHeight - 6.0f, cabinetWidth - 60.0f, 18.0f);
    shadow (g, footprint, 0.7f, 20, { 0, 4 });
}

void drawFeet (juce::Graphics& g)
{
    // Each foot starts 8 above the bottom edge and ends 14 below it. The cabinet, drawn
    // afterwards, hides the upper 8, and with them the rounded top corners.
    for (const auto x : { 64.0f, 446.0f })
        fillVertical (g, roundedRect ({ x, cabinetHeight - 8.0f, 90.0f, 22.0f }, 6.0f), Colour (62, 62, 66),
                      palette::rubber);
}

void drawHandle (juce::Graphics& g)
{
    // A strap over the top, its ends held in two metal caps.
    Path strap;
    // The centre line of the strap, up one side, across and down the other. With a width of 18 its
    // top lies at y = -43. Both ends stop at y = 6, inside the cabinet, whose fill covers them.
    strap.startNewSubPath (226.0f, 6.0f);
    strap.lineTo (226.0f, -18.0f);
    strap.quadraticTo (226.0f, -34.0f, 246.0f, -34.0f);
    strap.lineTo (354.0f, -34.0f);
    strap.quadraticTo (374.0f, -34.0f, 374.0f, -18.0f);
    strap.lineTo (374.0f, 6.0f);

    Path outline;
    juce::PathStrokeType (18.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt)
        .createStrokedPath (outline, strap);
    fillVertical (g, outline, Colour (66, 66, 70), palette::rubber);

    Path highlight;
    highlight.startNewSubPath (246.0f, -40.0f);
    highlight.lineTo (354.0f, -40.0f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.strokePath (highlight,
                  juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (const auto x : { 226.0f, 374.0f })
    {
        // The caps are centred on the cabinet's top edge, from y = -7 to 7; drawCabinet paints
        // over the lower half.
        const auto cap = roundedRect (Rectangle<float> (40.0f, 14.0f).withCentre ({ x, 0.0f }), 5.0f);
        shadow (g, cap, 0.5f, 4, { 0, 2 });
        fillVertical (g, cap, palette::metalLight, palette::metalDark);
    }
}

void drawCabinet (juce::Graphics& g)
{
    const auto body = roundedRect (cabinet, cabinetCorner);
    fillVertical (g, body, palette::tolexTop, palette::tolexBottom);

    // A soft sheen across the upper half keeps the tolex from reading as a flat box.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), 300.0f, -60.0f,
                                             juce::Colours::transparentWhite, 300.0f, 260.0f, true));
    g.fillPath (body);

    // Moved in by half the stroke's width, so the line's outer edge falls on the cabinet's edge
    // and nothing sticks out. The corner shrinks by the same 1.5, from 28 to 26.5, to stay
    // parallel.
    strokeVertical (g, roundedRect (cabinet.reduced (1.5f), cabinetCorner - 1.5f), 3.0f, palette::edgeLight,
                    palette::edgeDark);
}

/** A recess in the tolex: dark inner shadow at the top, a light lip at the bottom. */
void drawRecess (juce::Graphics& g, Rectangle<float> area, float corner)
{
    strokeVertical (g, roundedRect (area.expanded (2.0f), corner + 2.0f), 3.0f,
                    juce::Colours::black.withAlpha (0.55f), juce::Colours::white.withAlpha (0.16f));
}

//==============================================================================
void drawKnob (juce::Graphics& g, Point<float> centre, float radius, float angleDegrees)
{
    // Scale dots over the knob's 270 degree travel.
    constexpr int ticks = 11;

    for (int i = 0; i < ticks; ++i)
    {
        // Angles are clockwise from twelve o'clock. Dividing by ticks - 1 puts a dot at both ends:
        // i = 0 gives -135, 5 gives 0 and 10 gives 135 degrees, in steps of 27.
        const auto angle = juce::degreesToRadians (-135.0f + 270.0f * (float) i / (float) (ticks - 1));
        const auto at = centre.getPointOnCircumference (radius * 1.42f, angle);
        g.setColour (juce::Colours::white.withAlpha (0.42f));
        g.fillPath (circle (at, 2.2f));
    }

    const auto skirt = circle (centre, radius);
    shadow (g, skirt, 0.6f, 7, { 0, 5 });
    fillVertical (g, skirt, Colour (58, 58, 62), Colour (14, 14, 16));
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.strokePath (circle (centre, radius - 0.75f), juce::PathStrokeType (1.5f));

    const auto cap = circle (centre, radius * 0.72f);
    fillVertical (g, cap, Colour (30, 30, 33), Colour (62, 62, 66));

    Path pointer;
    // For a radius of 22 the pointer runs from 6.6 to 19.8, past the cap's edge at 15.8 and onto
    // the skirt. Its rounded end adds 1.8 and still stays inside the knob.
    pointer.startNewSubPath (
        centre.getPointOnCircumference (radius * 0.3f, juce::degreesToRadians (angleDegrees)));
    pointer.lineTo (centre.getPointOnCircumference (radius * 0.9f, juce::degreesToRadians (angleDegrees)));
    g.setColour (Colour (238, 238, 240));
    g.strokePath (pointer, juce::PathStrokeType (radius * 0.16f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}

void drawJack (juce::Graphics& g, Point<float> centre, float radius)
{
    const auto nut = circle (centre, radius);
    shadow (g, nut, 0.5f, 4, { 0, 3 });
    fillVertical (g, nut, palette::metalLight, palette::metalDark);
    fillVertical (g, circle (centre, radius * 0.62f), Colour (70, 70, 74), Colour (130, 130, 136));
    g.setColour (palette::hole);
    g.fillPath (circle (centre, radius * 0.42f));
}

void drawPowerLight (juce::Graphics& g, Point<float> centre)
{
    // The glow reaches full transparency at 26, the radius of the circle it fills, so no edge
    // shows. The end colour is the same red at alpha 0, which keeps the fade from changing hue.
    g.setGradientFill (juce::ColourGradient (palette::accentRed.withAlpha (0.55f), centre.x, centre.y,
                                             palette::accentRed.withAlpha (0.0f), centre.x + 26.0f, centre.y,
                                             true));
    g.fillPath (circle (centre, 26.0f));

    g.setColour (Colour (20, 20, 22));
    g.fillPath (circle (centre, 10.0f));
    g.setGradientFill (juce::ColourGradient (Colour (255, 150, 140), centre.x - 2.0f, centre.y - 3.0f,
                                             palette::accentRed, centre.x, centre.y + 7.0f, true));
    g.fillPath (circle (centre, 7.5f));
}

void drawControlPanel (juce::Graphics& g)
{
    drawRecess (g, panelArea, 10.0f);
    const auto panel = roundedRect (panelArea, 10.0f);
    fillVertical (g, panel, palette::panelTop, palette::panelBottom);

    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.fillRect (panelArea.getX() + 10.0f, panelArea.getY() + 1.0f, panelArea.getWidth() - 20.0f, 1.5f);

    const auto y = panelArea.getCentreY();
    drawJack (g, { 76.0f, y }, 18.0f);

    const std::array<float, 5> angles { -40.0f, 20.0f, -10.0f, 50.0f, 90.0f };

    // Knob centres lie at x = 164, 240, 316, 392 and 468. The scale dots reach 33.4 from a centre,
    // less than half the spacing of 76, so neighbours stay apart, and the last dots end at about
    // 501, before the power light's glow begins at 504.
    for (size_t i = 0; i < angles.size(); ++i)
        drawKnob (g, { 164.0f + 76.0f * (float) i, y }, 22.0f, angles[i]);

    drawPowerLight (g, { 530.0f, y });
}

//==============================================================================
void drawGrille (juce::Graphics& g)
{
    const auto cloth = roundedRect (lowerArea, 12.0f);
    drawRecess (g, lowerArea, 12.0f);
    fillVertical (g, cloth, palette::clothTop, palette::clothBottom);

    {
        // The weave: a faint diagonal lattice, clipped to the cloth.
        juce::Graphics::ScopedSaveState saved (g);
        // The clip holds only until the end of this block; the red line below is drawn without it.
        g.reduceClipRegion (cloth);
        g.setColour (juce::Colours::white.withAlpha (0.045f));
        const float pitch = 8.0f;

        // Starts a full height to the left, because lines that begin outside the cloth still cross
        // it further down. The two lines of each step meet at half the area's height, and what
        // lies outside the cloth is clipped.
        for (float d = -lowerArea.getHeight(); d < lowerArea.getWidth(); d += pitch)
        {
            const auto x = lowerArea.getX() + d;
            const auto top = lowerArea.getY();
            const auto h = lowerArea.getHeight();
            g.drawLine (x, top, x + h, top + h, 1.4f);
            g.drawLine (x + h, top, x, top + h, 1.4f);
        }

        // The speaker behind the cloth, and the shadow the panel casts on it.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.06f), 300.0f, 300.0f,
                                                 juce::Colours::transparentWhite, 300.0f, 440.0f, true));
        g.fillPath (cloth);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.5f),
                                                           lowerArea.getY(), juce::Colours::transparentBlack,
                                                           lowerArea.getY() + 26.0f));
        g.fillPath (cloth);
    }

    g.setColour (palette::accentRed);
    g.strokePath (roundedRect (lowerArea.reduced (7.0f), 7.0f), juce::PathStrokeType (3.5f));
}

void drawLogoPlate (juce::Graphics& g)
{
    const Rectangle<float> plateArea { 196.0f, 176.0f, 208.0f, 58.0f };
    const auto plate = roundedRect (plateArea, 8.0f);
    shadow (g, plate, 0.7f, 8, { 0, 5 });
    fillVertical (g, plate, Colour (36, 36, 40), Colour (14, 14, 16));
    strokeVertical (g, roundedRect (plateArea.reduced (1.5f), 6.5f), 3.0f, palette::metalLight,
                    palette::metalDark);

    const auto font = theme::fontBold18().withHeight (40.0f).withExtraKerningFactor (0.1f);
    // The word becomes a path rather than drawn text, so it can take the same vertical shading as
    // the plate.
    const auto letters = textOutline ("SENTROX", font, plateArea.getCentre());
    fillVertical (g, letters, Colour (246, 246, 248), Colour (178, 178, 184));
}

//==============================================================================
void drawScrew (juce::Graphics& g, Point<float> centre)
{
    fillVertical (g, circle (centre, 6.0f), palette::metalLight, palette::metalDark);
    Path slot;
    slot.startNewSubPath (centre.translated (-3.5f, 3.5f));
    slot.lineTo (centre.translated (3.5f, -3.5f));
    g.setColour (Colour (50, 50, 54));
    g.strokePath (slot, juce::PathStrokeType (1.6f));
}

void drawMainsInlet (juce::Graphics& g, Rectangle<float> area)
{
    // IEC inlet: a moulded housing round a recess with one chamfered side and three blade pins.
    const auto housing = roundedRect (area, 10.0f);
    shadow (g, housing, 0.6f, 6, { 0, 4 });
    fillVertical (g, housing, Colour (46, 46, 50), Colour (16, 16, 18));
    strokeVertical (g, roundedRect (area.reduced (1.0f), 9.0f), 2.0f, juce::Colours::white.withAlpha (0.3f),
                    juce::Colours::white.withAlpha (0.05f));

    // For the inlet of 86 by 62 the recess is about 56.8 by 37.2, and each of the two cut corners
    // at the bottom takes off 11.9.
    const auto recessArea = area.reduced (area.getWidth() * 0.17f, area.getHeight() * 0.2f);
    const auto chamfer = recessArea.getHeight() * 0.32f;
    Path recess;
    recess.startNewSubPath (recessArea.getTopLeft());
    recess.lineTo (recessArea.getTopRight());
    recess.lineTo (recessArea.getRight(), recessArea.getBottom() - chamfer);
    recess.lineTo (recessArea.getRight() - chamfer, recessArea.getBottom());
    recess.lineTo (recessArea.getX() + chamfer, recessArea.getBottom());
    recess.lineTo (recessArea.getX(), recessArea.getBottom() - chamfer);
    recess.closeSubPath();
    // Rounded only once the outline is closed, so the corner where it starts is rounded like the
    // others.
    recess = recess.createPathWithRoundedCorners (3.0f);
    g.setColour (palette::hole);
    g.fillPath (recess);

    const auto c = recessArea.getCentre();
    const auto pinW = recessArea.getWidth() * 0.1f;
    const auto pinH = recessArea.getHeight() * 0.42f;
    const std::array<Point<float>, 3> pins { Point<float> { c.x, c.y - recessArea.getHeight() * 0.12f },
                                             Point<float> { c.x - recessArea.getWidth() * 0.27f, c.y + 2.0f },
                                             Point<float> { c.x + recessArea.getWidth() * 0.27f,
                                                            c.y + 2.0f } };

    for (const auto& pin : pins)
        fillVertical (g, roundedRect (Rectangle<float> (pinW, pinH).withCentre (pin), 1.5f),
                      palette::metalLight, palette::metalDark);
}

void drawPowerSwitch (juce::Graphics& g, Rectangle<float> area)
{
    const auto bezel = roundedRect (area, 6.0f);
    shadow (g, bezel, 0.5f, 4, { 0, 3 });
    fillVertical (g, bezel, Colour (40, 40, 44), Colour (14, 14, 16));

    const auto rocker = area.reduced (5.0f);
    // A lighter upper half and a darker lower one make the rocker look tilted. In an area of 38 by
    // 62 each half is 28 by 26.
    fillVertical (g, roundedRect (rocker.withTrimmedBottom (rocker.getHeight() * 0.5f), 4.0f),
                  Colour (70, 70, 74), Colour (44, 44, 48));
    fillVertical (g, roundedRect (rocker.withTrimmedTop (rocker.getHeight() * 0.5f), 4.0f),
                  Colour (24, 24, 26), Colour (32, 32, 35));

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.fillRoundedRectangle (
        Rectangle<float> (3.0f, rocker.getHeight() * 0.24f)
            .withCentre ({ rocker.getCentreX(), rocker.getY() + rocker.getHeight() * 0.25f }),
        1.5f);
}

void drawUsbC (juce::Graphics& g, Rectangle<float> area)
{
    // Half the height as corner radius gives fully round ends, here and for the opening.
    const auto shell = roundedRect (area, area.getHeight() * 0.5f);
    shadow (g, shell, 0.5f, 4, { 0, 2 });
    fillVertical (g, shell, palette::metalLight, palette::metalDark);

    const auto opening = area.reduced (5.0f);
    g.setColour (palette::hole);
    g.fillRoundedRectangle (opening, opening.getHeight() * 0.5f);

    g.setColour (Colour (92, 92, 98));
    g.fillRoundedRectangle (opening.reduced (opening.getWidth() * 0.2f, opening.getHeight() * 0.34f), 1.5f);
}

// In cabinet coordinates. drawConnectorPlate draws from these two and rearSockets returns them, so
// a socket moved here moves for both.
const Rectangle<float> inletArea { 70.0f, 46.0f, 86.0f, 62.0f };
const Rectangle<float> usbArea { 430.0f, 64.0f, 76.0f, 28.0f };

void drawConnectorPlate (juce::Graphics& g)
{
    drawRecess (g, panelArea, 8.0f);
    const auto plate = roundedRect (panelArea, 8.0f);
    fillVertical (g, plate, Colour (100, 100, 105), Colour (66, 66, 70));

    {
        // Brushed steel: faint horizontal grain.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plate);

        // Lines every 5 from y = 25 on, alternating between two strengths. The panel ends at 132,
        // so the last is row 21 at y = 130; the clip keeps the lines out of the rounded corners.
        for (int row = 0; panelArea.getY() + 3.0f + 5.0f * (float) row < panelArea.getBottom(); ++row)
        {
            g.setColour (juce::Colours::white.withAlpha (row % 2 == 0 ? 0.02f : 0.035f));
            g.fillRect (panelArea.getX(), panelArea.getY() + 3.0f + 5.0f * (float) row, panelArea.getWidth(),
                        1.2f);
        }
    }

    g.setColour (juce::Colours::white.withAlpha (0.28f));
    g.fillRect (panelArea.getX() + 8.0f, panelArea.getY() + 1.0f, panelArea.getWidth() - 16.0f, 1.5f);

    for (const auto x : { panelArea.getX() + 16.0f, panelArea.getRight() - 16.0f })
        for (const auto y : { panelArea.getY() + 16.0f, panelArea.getBottom() - 16.0f })
            drawScrew (g, { x, y });

    drawMainsInlet (g, inletArea);
    drawPowerSwitch (g, { 186.0f, 46.0f, 38.0f, 62.0f });

    for (const auto x : { 290.0f, 350.0f })
        drawJack (g, { x, panelArea.getCentreY() }, 15.0f);

    drawUsbC (g, usbArea);
}

void drawBackBoard (juce::Graphics& g)
{
    drawRecess (g, lowerArea, 10.0f);
    const auto board = roundedRect (lowerArea, 10.0f);
    fillVertical (g, board, Colour (34, 34, 37), Colour (20, 20, 22));

    for (const auto x : { lowerArea.getX() + 20.0f, lowerArea.getRight() - 20.0f })
        for (const auto y : { lowerArea.getY() + 20.0f, lowerArea.getBottom() - 20.0f })
            drawScrew (g, { x, y });

    // Bass port: a tube into the cabinet.
    const Point<float> port { 180.0f, 300.0f };
    // A disc of 58 with an opening of 48 on it leaves a rim of 10. The darkest point of the
    // opening lies 8 below its centre, so the lighter inner wall shows more at the top.
    fillVertical (g, circle (port, 58.0f), Colour (62, 62, 66), Colour (30, 30, 33));
    g.setGradientFill (juce::ColourGradient (Colour (4, 4, 5), port.x, port.y + 8.0f, Colour (26, 26, 28),
                                             port.x, port.y + 52.0f, true));
    g.fillPath (circle (port, 48.0f));

    // Vent slots over the amplifier module.
    for (int i = 0; i < 6; ++i)
    {
        const Rectangle<float> slot { 350.0f, 236.0f + 24.0f * (float) i, 150.0f, 10.0f };
        fillVertical (g, roundedRect (slot, 5.0f), Colour (6, 6, 7), Colour (16, 16, 18));
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRect (slot.getX() + 5.0f, slot.getBottom() + 0.5f, slot.getWidth() - 10.0f, 1.5f);
    }
}
} // namespace

juce::AffineTransform placeCabinet (juce::Point<float> topLeft, float width)
{
    // Scales about the origin first and moves afterwards, so topLeft itself is not scaled. It is
    // the cabinet's corner: at scale 0.5 the handle still rises 21.5 above it and the feet hang 7
    // below the cabinet, and a caller has to leave room for both.
    return juce::AffineTransform::scale (width / cabinetWidth).translated (topLeft);
}

void drawFront (juce::Graphics& g)
{
    drawFloorShadow (g);
    drawFeet (g);
    drawHandle (g);
    drawCabinet (g);
    drawControlPanel (g);
    drawGrille (g);
    drawLogoPlate (g);
}

void drawRear (juce::Graphics& g)
{
    drawFloorShadow (g);
    drawFeet (g);
    drawHandle (g);
    drawCabinet (g);
    drawConnectorPlate (g);
    drawBackBoard (g);
}

RearSockets rearSockets()
{
    // The mains inlet first, then the USB socket. They are untransformed, so a caller that draws
    // through placeCabinet has to map them with the same transform.
    return { inletArea, usbArea };
}
} // namespace artwork::amp
