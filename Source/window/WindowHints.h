#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the window manager needs from the window beyond what JUCE's X11 layer tells it: the least size
    (JUCE writes one, then replaces it with a bare position and size at each move it makes), and the
    program's icon. */
namespace windowhints
{
/** Gives the least size again; call after each change of the window's bounds. */
void giveLeastSize (juce::ComponentPeer& peer, juce::Point<int> leastSize);

/** Gives the program's icon; call once the window is on the desktop. */
void giveIcon (juce::ComponentPeer& peer);
} // namespace windowhints
