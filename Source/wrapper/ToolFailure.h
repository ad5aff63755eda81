#pragma once

#include <juce_core/juce_core.h>

/** What to tell the user about a failed flashing run, chosen from everything the tool printed; empty when
    the output holds nothing known. */
juce::String describeToolFailure (const juce::String& output);
