#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the desktop says about its scale, each where it is set. */
struct DesktopScaleSettings
{
    juce::String gdkScale;                  // the GDK_SCALE variable
    std::optional<int> windowScalingFactor; // the settings daemon's Gdk/WindowScalingFactor
    std::optional<int> xftDpiIn1024ths;     // the settings daemon's Xft/DPI
    juce::String resources;                 // the X resources (RESOURCE_MANAGER), with Xft.dpi
};

struct DesktopScale
{
    double factor = 1.0;
    juce::String source;
};

/** The scale the user set for the desktop, in the order GTK programs honour them (the variable over the
    settings daemon over the X resources); none where nothing is set. */
std::optional<DesktopScale> chooseDesktopScale (const DesktopScaleSettings& settings);

#if JUCE_LINUX
/** Scales the program's windows to the desktop's scale where JUCE's X11 layer does not already (it reads
    only the settings daemon's window scale, and that only on some set-ups): call before the first window
    is made. */
void applyDesktopScale();
#endif
