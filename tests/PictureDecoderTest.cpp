/*
 * Checks that pictures decoded ahead of time enter JUCE's image cache only when collect() is
 * called, under the key by which later lookups find them. The cache is first emptied of unused
 * pictures; then one decoder is destroyed uncollected, a second one is collected, and its results
 * are compared with a fresh decode.
 */
#include "look/PictureDecoder.h"
#include "look/ResourceImage.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
const void* dataOf (const char* resourceName)
{
    int size = 0;
    return BinaryData::getNamedResource (resourceName, size);
}

// juce::ImageCache::getFromMemory files a picture under the address of its encoded bytes.
juce::Image cachedPicture (const char* resourceName)
{
    return juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) dataOf (resourceName));
}

// Rows are compared one at a time over width times pixelStride bytes, since a line may be followed
// by padding that need not match.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;

    const juce::Image::BitmapData left (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData right (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (left.getLinePointer (y), right.getLinePointer (y),
                         (size_t) (a.getWidth() * left.pixelStride)) != 0)
            return false;

    return true;
}

// Decodes past the cache, so the comparison is never between a cached picture and itself.
juce::Image decodedHere (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
} // namespace

TEST (PictureDecoderTest, CollectedPicturesAreWhatTheLookupsFindAndUncollectedOnesAreLeftOut)
{
    // The cache is the process's: what an earlier test showed may still be in it, held by nobody.
    juce::ImageCache::releaseUnusedImages();

    for (const auto* name : { "sentrox_ok_png", "sentrox_repair_png", "sentrox_normal_png" })
        ASSERT_TRUE (cachedPicture (name).isNull()) << name << " is held by an earlier test";

    {
        // Destroyed at the closing brace without collect(); the end of the test checks that its
        // picture never reached the cache.
        PictureDecoder dropped ({ "sentrox_ok_png" });
    }

    // An unknown name and a repeated one must not keep the others from being collected.
    PictureDecoder decoder (
        { "sentrox_repair_png", "sentrox_normal_png", "no_such_png", "sentrox_repair_png" });

    // The workers leave the cache to collect(), on this thread.
    EXPECT_TRUE (cachedPicture ("sentrox_repair_png").isNull());
    decoder.collect();

    struct Expected
    {
        const char* name;
        int width, height;
    };

    for (const auto& expected :
         { Expected { "sentrox_repair_png", 750, 590 }, { "sentrox_normal_png", 375, 295 } })
    {
        const auto cached = cachedPicture (expected.name);
        ASSERT_TRUE (cached.isValid()) << expected.name;
        EXPECT_EQ (cached.getBounds(), juce::Rectangle<int> (expected.width, expected.height))
            << expected.name;
        EXPECT_TRUE (samePixels (cached, decodedHere (expected.name))) << expected.name;

        // Found, not decoded once more.
        EXPECT_EQ (loadResourceImage (expected.name).getPixelData(), cached.getPixelData()) << expected.name;
    }

    EXPECT_TRUE (cachedPicture ("sentrox_ok_png").isNull());
}
