#pragma once

#include <juce_graphics/juce_graphics.h>

/** A picture compiled into the program, by resource name ("help_icon_png"), decoded once through JUCE's
    image cache; a null image for a name that is not compiled in. */
juce::Image loadResourceImage (const char* resourceName);
