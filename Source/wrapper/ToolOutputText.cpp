/*
 * Rebuilds a tool's raw bytes as valid UTF-8 before they become a juce::String. The loop asks
 * sequenceLength at each position: a valid sequence is copied whole, anything else costs one byte
 * and leaves one replacement character.
 */
#include "wrapper/ToolOutputText.h"

#include <string_view>

namespace
{
/** Length of the valid UTF-8 sequence at the start of the bytes, which are not empty; 0 when none starts
    there. Overlong forms, surrogates and values past U+10FFFF are not valid. */
std::size_t sequenceLength (std::string_view bytes)
{
    const auto lead = static_cast<unsigned char> (bytes[0]);

    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    // Only the second byte ever has a narrower range than 80 to BF, and only after certain lead
    // bytes.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;

    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        // E0 80 80 would be an overlong form, and ED A0 80 the surrogate U+D800.
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
    {
        return 0;
    }

    if (bytes.size() < length)
        return 0;

    for (std::size_t i = 1; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char> (bytes[i]);

        if (byte < (i == 1 ? secondLow : 0x80) || byte > (i == 1 ? secondHigh : 0xBF))
            return 0;
    }

    return length;
}
} // namespace

juce::String toolOutputText (const std::string& bytes)
{
    const std::string_view rest (bytes);
    std::string valid;
    valid.reserve (bytes.size());

    for (std::size_t i = 0; i < rest.size();)
    {
        if (const auto length = sequenceLength (rest.substr (i)); length > 0)
        {
            valid.append (rest.substr (i, length));
            i += length;
        }
        else
        {
            // Skipping a single byte lets the next one start afresh: E2 82 41 gives two
            // replacement characters, then "A".
            valid += "\xEF\xBF\xBD";
            ++i;
        }
    }

    return juce::String::fromUTF8 (valid.data(), static_cast<int> (valid.size()));
}
