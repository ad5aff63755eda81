#include "look/FontSetup.h"
#include "look/Theme.h"
#include "support/Files.h"
#include "wrapper/Subprocess.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

// JUCE makes its font list once per process and keeps it: each case runs in a child process of its own,
// started afresh (not forked), so that neither an earlier test nor the case itself leaves a list behind.
namespace
{
namespace fs = std::filesystem;

void writeFont (const fs::path& file, const char* data, int size)
{
    fs::create_directories (file.parent_path());
    juce::File (file.string()).replaceWithData (data, (size_t) size);
}

/** Where JUCE_FONT_PATH points, if anywhere, in the case's folder tree. */
enum class FontPath
{
    unset,
    empty,
    onlySeparators,
    userFolder,
};

struct FontCase
{
    const char* name;
    FontPath fontPath;
    bool appFolderHoldsASeparator;
    const char* expectedStyles; // of the family "Roboto" in JUCE's list, comma separated; "" for none
};

std::ostream& operator<< (std::ostream& out, const FontCase& c)
{
    return out << c.name;
}

// The desktop's font folder (~/.fonts) holds Roboto Medium and the system's folders hold whatever the machine
// has; the program's own folder holds Roboto Bold and the user's folder Roboto Regular.
// clang-format off
constexpr FontCase kCases[] = {
    { "Unset",                       FontPath::unset,          false, "Bold" },
    { "Empty",                       FontPath::empty,          false, "Bold" },
    { "OnlySeparators",              FontPath::onlySeparators, false, "Bold" },
    { "UserFolder",                  FontPath::userFolder,     false, "Regular" },
    { "AppFolderWithASeparator",     FontPath::unset,          true,  "" },
};
// clang-format on

class FontSetupTest : public ::testing::TestWithParam<FontCase>
{
};
} // namespace

namespace
{
/** The case's checks, in the child process: its environment, program folder and fonts are its own. */
void checkFontSetup (const FontCase& c)
{
    const testsupport::TempFolder root ("font-setup");

    const auto home = root.path() / "home";
    writeFont (home / ".fonts" / "Roboto-Medium.ttf", BinaryData::RobotoMedium_ttf,
               BinaryData::RobotoMedium_ttfSize);
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);

    // A separator in the program's path would split it: "…/app" and the relative "copy/fonts".
    const auto app = root.path() / (c.appFolderHoldsASeparator ? "app,copy" : "app");
    writeFont (app / "fonts" / "Roboto-Bold.ttf", BinaryData::RobotoBold_ttf, BinaryData::RobotoBold_ttfSize);
    writeFont (root.path() / "app" / "Roboto-Medium.ttf", BinaryData::RobotoMedium_ttf,
               BinaryData::RobotoMedium_ttfSize);
    overrideAppDirectoryForTests (juce::File (app.string()));

    const auto user = root.path() / "user";
    writeFont (user / "Roboto-Regular.ttf", BinaryData::RobotoRegular_ttf, BinaryData::RobotoRegular_ttfSize);

    std::optional<std::string> given;

    switch (c.fontPath)
    {
        case FontPath::unset: break;
        case FontPath::empty: given = ""; break;
        case FontPath::onlySeparators: given = ";,"; break;
        case FontPath::userFolder: given = user.string(); break;
    }

    if (given.has_value())
        ::setenv ("JUCE_FONT_PATH", given->c_str(), 1);
    else
        ::unsetenv ("JUCE_FONT_PATH");

    setUpFonts();

    const auto expectedFamilies =
        juce::String (c.expectedStyles).isEmpty() ? juce::StringArray() : juce::StringArray ("Roboto");
    EXPECT_EQ (juce::Font::findAllTypefaceNames(), expectedFamilies);
    EXPECT_EQ (juce::Font::findAllTypefaceStyles ("Roboto").joinIntoString (","), c.expectedStyles);

    // Text that names no font comes out in the embedded Roboto Regular, whatever the list holds.
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr(), theme::regularTypeface());
    EXPECT_EQ (
        juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold).getTypefacePtr(),
        theme::regularTypeface());

    // The tools the program runs get the environment it was given.
    const char* after = std::getenv ("JUCE_FONT_PATH");
    EXPECT_EQ (after != nullptr ? std::optional<std::string> (after) : std::nullopt, given);
}
} // namespace

TEST_P (FontSetupTest, ReadsOnlyTheProgramsFolderOrTheUsersAndDrawsDefaultTextInRoboto)
{
    const auto& c = GetParam();
    const auto style = ::testing::GTEST_FLAG (death_test_style);
    ::testing::GTEST_FLAG (death_test_style) = "threadsafe"; // a fresh process, not a fork of this one

    // The child reports its failures as gtest does and ends without running the process's exit handlers.
    EXPECT_EXIT (
        {
            checkFontSetup (c);
            std::fflush (nullptr);
            ::_exit (::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode (0), "");

    ::testing::GTEST_FLAG (death_test_style) = style;
}

INSTANTIATE_TEST_SUITE_P (Cases, FontSetupTest, ::testing::ValuesIn (kCases),
                          [] (const auto& info) { return std::string (info.param.name); });
