#pragma once

#include <juce_graphics/juce_graphics.h>

/** The combo amplifier, front and rear, drawn in its own units: the cabinet is the rectangle
    (0, 0, cabinetWidth, cabinetHeight); the handle rises above it and the feet and the floor shadow
    lie below it. Callers place it with the transform from placeCabinet. */
namespace artwork::amp
{
inline constexpr float cabinetWidth = 600.0f;
inline constexpr float cabinetHeight = 460.0f;

/** Where the two sockets the user plugs into lie on the rear, in cabinet units. */
struct RearSockets
{
    juce::Rectangle<float> mainsInlet;
    juce::Rectangle<float> usbC;
};

/** Maps cabinet units onto a picture so that the cabinet spans the given width, its top-left corner
    at topLeft. */
juce::AffineTransform placeCabinet (juce::Point<float> topLeft, float width);

/** Front: handle, tolex, control panel with knobs and the power light, grille cloth, logo plate. */
void drawFront (juce::Graphics& g);

/** Rear: handle, tolex, connector plate with the mains inlet and the USB-C port, closed back. */
void drawRear (juce::Graphics& g);

/** The sockets drawn by drawRear. */
RearSockets rearSockets();
} // namespace artwork::amp
