/*
 * Looks a compiled-in picture up by name and hands its bytes to JUCE's image cache.
 */
#include "look/ResourceImage.h"

#include <BinaryData.h>

juce::Image loadResourceImage (const char* resourceName)
{
    int size = 0;

    if (const auto* data = BinaryData::getNamedResource (resourceName, size); data != nullptr)
        return juce::ImageCache::getFromMemory (data, size);

    return {};
}
