#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where a window goes on the screen it opens on: its frame (the title bar with it) wholly inside the work
    area and centred there, its content no larger than what the area leaves and no smaller than the
    least size its screens work at. Only where even that does not fit does the content stand out, below
    and to the right, so that the title bar stays where it can be taken hold of. */
juce::Rectangle<int> fitOnScreen (juce::Rectangle<int> workArea, juce::BorderSize<int> frame,
                                  juce::Point<int> wantedSize, juce::Point<int> leastSize);
