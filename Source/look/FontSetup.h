#pragma once

#include <juce_graphics/juce_graphics.h>

/** Makes the embedded Roboto the typeface of every text, JUCE's default sans-serif included, and keeps
    JUCE from reading the system's fonts: its font list is made from the program's own fonts folder
    (fontsFolder) unless the user names folders in JUCE_FONT_PATH. Message thread, once, first thing at
    start-up, before any other thread is started (it changes the environment for a moment). */
void setUpFonts();

/** The program's own fonts folder, beside the executable; it need not exist. */
juce::File fontsFolder();
