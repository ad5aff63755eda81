#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The text of bytes that a tool printed: UTF-8 as it came, except that each byte that does not belong to a
    valid sequence becomes U+FFFD. Tools may print other encodings, and a poll or the size limit may cut a
    character in two; the text stays valid and keeps every ASCII byte in its place. */
juce::String toolOutputText (const std::string& bytes);
