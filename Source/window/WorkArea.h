#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The part of a screen that windows may take: without the panels and task bars, in logical pixels. */
juce::Rectangle<int> workArea (const juce::Displays::Display& screen);
