/*
 * Checks the files compiled into the program: that each is found by its resource name, and that
 * the pictures decode with the right size, background and colours. Fonts are looked up but not
 * decoded. The picture tests go through decode(), which takes the bytes from BinaryData and hands
 * them to the JUCE image cache; an unknown name ends in a null image instead of an error.
 */
#include "look/Theme.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>

namespace
{
// getNamedResource() overwrites size, with 0 for an unknown name, so the starting value never
// reaches the image cache.
juce::Image decode (const char* resourceName)
{
    int size = -1;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return juce::ImageCache::getFromMemory (data, size);
}

struct Named
{
    const char* resource;
    // The name before it was turned into an identifier, as BinaryData reports it.
    const char* file;
};

// The name is the file name with "." as "_" and "-" dropped.
// clang-format off
constexpr Named kCompiledIn[] = {
    { "help_icon_png",        "help_icon.png" },
    { "loading_loop_rim_png", "loading_loop_rim.png" },
    { "RobotoBold_ttf",       "Roboto-Bold.ttf" },
    { "RobotoMedium_ttf",     "Roboto-Medium.ttf" },
    { "RobotoRegular_ttf",    "Roboto-Regular.ttf" },
    { "sentrox_connect_png",  "sentrox_connect.png" },
    { "sentrox_normal_png",   "sentrox_normal.png" },
    { "sentrox_ok_png",       "sentrox_ok.png" },
    { "sentrox_repair_png",   "sentrox_repair.png" },
    { "sentrox_warning_png",  "sentrox_warning.png" },
};
// clang-format on

struct PictureCase
{
    const char* resource;
    int width;
    int height;
    // True for a picture without an alpha channel, whose corners must then be dark grey. Otherwise
    // the corners must be fully transparent.
    bool opaque;
};

// clang-format off
constexpr PictureCase kPictures[] = {
    { "help_icon_png",         19,  18, false },
    { "loading_loop_rim_png",  49,  48, false },
    { "sentrox_connect_png",  590, 590, true },
    { "sentrox_normal_png",   375, 295, false },
    { "sentrox_ok_png",       240, 144, false },
    { "sentrox_repair_png",   750, 590, false },
    { "sentrox_warning_png",  375, 295, false },
};
// clang-format on

void PrintTo (const PictureCase& picture, std::ostream* out)
{
    *out << picture.resource;
}

class PictureTest : public testing::TestWithParam<PictureCase>
{
};
} // namespace

TEST (ResourcesTest, EveryCompiledInFileIsFoundByItsName)
{
    // The equal count, together with the lookups below, means that a file added to or removed from
    // the build fails here until the table follows.
    EXPECT_EQ (BinaryData::namedResourceListSize, (int) std::size (kCompiledIn));

    for (const auto& named : kCompiledIn)
    {
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (named.resource, size), nullptr) << named.resource;
        EXPECT_GT (size, 0) << named.resource;
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (named.resource), named.file);
    }
}

TEST (ResourcesTest, UnknownNamesGiveNoDataAndANullPicture)
{
    for (const auto* name : { "", "sentrox_missing_png", "sentrox_connect.png", "Sentrox_connect_png",
                              "tovik_stage_connect_png", "Roboto-Bold.ttf" })
    {
        // A value that can't be mistaken for a result, so the check for 0 proves that the lookup
        // wrote to it.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << '"' << name << '"';
        EXPECT_EQ (size, 0) << '"' << name << '"';
        EXPECT_TRUE (decode (name).isNull()) << '"' << name << '"';
    }
}

TEST_P (PictureTest, DecodesAtItsSizeWithItsBackground)
{
    const auto& expected = GetParam();
    const auto image = decode (expected.resource);

    // Stops before the pixel checks, which would say nothing useful about an image that didn't
    // decode.
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), expected.width);
    EXPECT_EQ (image.getHeight(), expected.height);
    EXPECT_EQ (image.hasAlphaChannel(), ! expected.opaque);

    // The last pixel is at size minus one, so a picture 590 wide is read at x = 0 and x = 589.
    for (const auto& corner : { juce::Point<int> { 0, 0 },
                                { expected.width - 1, 0 },
                                { 0, expected.height - 1 },
                                { expected.width - 1, expected.height - 1 } })
    {
        const auto pixel = image.getPixelAt (corner.x, corner.y);

        if (expected.opaque)
            EXPECT_EQ (pixel, juce::Colour (30, 30, 30)) << corner.toString();
        else
            EXPECT_EQ (pixel.getAlpha(), 0) << corner.toString();
    }
}

// Resource names contain only letters, digits and underscores, so they can serve as test names
// unchanged.
INSTANTIATE_TEST_SUITE_P (ResourcesTest, PictureTest, testing::ValuesIn (kPictures),
                          [] (const testing::TestParamInfo<PictureCase>& info)
                          { return std::string (info.param.resource); });

TEST (ResourcesTest, IconsAreDrawnInTheirColours)
{
    // The help icon is white at half alpha; the spinner ring is solid accent red.
    const auto help = decode ("help_icon_png");
    const auto ring = decode ("loading_loop_rim_png");
    ASSERT_TRUE (help.isValid() && ring.isValid());

    int halfAlpha = 0;

    for (int y = 0; y < help.getHeight(); ++y)
        for (int x = 0; x < help.getWidth(); ++x)
        {
            const auto pixel = help.getPixelAt (x, y);
            // No pixel may be more solid than half alpha. Softer edge pixels are allowed, but
            // their colour isn't checked.
            ASSERT_LE (pixel.getAlpha(), 128) << x << "," << y;

            // Decoded pixels are stored premultiplied, so white reads back a few levels low.
            if (pixel.getAlpha() == 128)
            {
                EXPECT_GE (std::min ({ pixel.getRed(), pixel.getGreen(), pixel.getBlue() }), 250)
                    << x << "," << y;
                ++halfAlpha;
            }
        }

    // Without a minimum count, a fully transparent icon would pass the loop above with no colour
    // compared.
    EXPECT_GT (halfAlpha, 10);

    int solid = 0;

    // Only fully solid pixels are compared, since the smoothed edges are partly transparent and
    // may not read back as the exact colour.
    for (int y = 0; y < ring.getHeight(); ++y)
        for (int x = 0; x < ring.getWidth(); ++x)
            if (const auto pixel = ring.getPixelAt (x, y); pixel.getAlpha() == 255)
            {
                EXPECT_EQ (pixel, theme::accentRed) << x << "," << y;
                ++solid;
            }

    // Ensures that enough of the ring was solid for the colour check to mean something.
    EXPECT_GT (solid, 200);
}
