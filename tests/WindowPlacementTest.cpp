/*
 * Checks two pure calculations against tables of cases: where a window's content goes so that its
 * frame fits a work area, and which desktop setting decides the scale factor. Each table row feeds
 * one run of a parameterised test, which passes the inputs to fitOnScreen or chooseDesktopScale
 * and compares the result. The rows share no state, so they can run in any order, and a new case
 * needs only a new row.
 */
#include "window/DesktopScale.h"
#include "window/ScreenFit.h"

#include <gtest/gtest.h>

namespace
{
struct FitCase
{
    const char* label;
    juce::Rectangle<int> workArea;
    juce::BorderSize<int> frame; // top, left, bottom, right
    // Bounds of the content without its frame. In the first row the framed size is 379 x 699, so
    // the frame starts at (1280 - 379) / 2 = 450 and (1024 - 699) / 2 = 162, rounded down; adding
    // left 2 and top 30 gives 452, 192.
    juce::Rectangle<int> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase.
void PrintTo (const FitCase& c, std::ostream* os)
{
    *os << c.label;
}

// The window wants 375 x 667 and works down to 300 x 490.
const FitCase kFitCases[] = {
    { "RoomyScreenCentresTheFrame", { 0, 0, 1280, 1024 }, { 30, 2, 2, 2 }, { 452, 192, 375, 667 } },
    { "NoFrameCentresTheContent", { 0, 0, 1280, 1024 }, {}, { 452, 178, 375, 667 } },
    { "SmallScreenShrinksToTheAreaBelowTheTitleBar",
      { 0, 0, 800, 600 },
      { 37, 1, 4, 1 },
      { 212, 37, 375, 559 } },
    { "TaskBarAreaAt150Percent", { 0, 0, 1280, 688 }, { 31, 8, 8, 8 }, { 452, 31, 375, 649 } },
    { "PanelAtTheTopMovesTheAreaDown", { 0, 32, 1024, 736 }, { 24, 0, 0, 0 }, { 324, 78, 375, 667 } },
    { "SecondScreenToTheRight", { 1920, 0, 800, 600 }, { 37, 0, 0, 0 }, { 2132, 37, 375, 563 } },
    // Below the least size the title bar stays reachable; the rest stands out below.
    { "TooLowKeepsTheTitleBarOnScreen", { 0, 0, 640, 480 }, { 30, 0, 0, 0 }, { 132, 30, 375, 490 } },
    { "TooNarrowKeepsTheLeftEdgeOnScreen", { 0, 0, 280, 800 }, { 20, 4, 4, 4 }, { 4, 74, 300, 667 } },
};

class ScreenFitTest : public testing::TestWithParam<FitCase>
{
};
} // namespace

TEST_P (ScreenFitTest, PlacesTheWholeFrameInTheWorkArea)
{
    const auto& c = GetParam();
    EXPECT_EQ (fitOnScreen (c.workArea, c.frame, { 375, 667 }, { 300, 490 }), c.expected);
}

// The label becomes part of the test name, so labels must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Window, ScreenFitTest, testing::ValuesIn (kFitCases),
                          [] (const auto& info) { return std::string (info.param.label); });

namespace
{
struct ScaleCase
{
    const char* label;
    DesktopScaleSettings settings;
    // Empty when no setting yields a usable scale; source is then not compared.
    std::optional<double> factor;
    const char* source;
};

void PrintTo (const ScaleCase& c, std::ostream* os)
{
    *os << c.label;
}

// The third setting counts 1024ths of a DPI, the resource text whole DPI, both against a base of
// 96: 144 * 1024 gives 1.5 and 120 gives 1.25, while 72 is held at 1.0 instead of 0.75.
const ScaleCase kScaleCases[] = {
    { "NothingSet", {}, std::nullopt, "" },
    { "GdkScale", { "2", {}, {}, {} }, 2.0, "GDK_SCALE" },
    { "GdkScaleOverTheDaemon", { "1", 2, 192 * 1024, "Xft.dpi:\t192\n" }, 1.0, "GDK_SCALE" },
    { "GdkScaleNotAWholeNumberIsIgnored", { "1.5", {}, {}, "Xft.dpi: 144\n" }, 1.5, "Xft.dpi" },
    { "GdkScaleOutOfRangeIsIgnored", { "0", {}, {}, {} }, std::nullopt, "" },
    { "WindowScalingFactorOverDpi", { {}, 2, 96 * 1024, {} }, 2.0, "Gdk/WindowScalingFactor" },
    { "DaemonDpi", { {}, {}, 192 * 1024, {} }, 2.0, "Xft/DPI" },
    { "DaemonDpiOverResources", { {}, {}, 144 * 1024, "Xft.dpi:\t192\n" }, 1.5, "Xft/DPI" },
    { "ResourceDpiAmongOthers",
      { {}, {}, {}, "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n" },
      2.0,
      "Xft.dpi" },
    { "ResourceDpiInQuarterSteps", { {}, {}, {}, "Xft.dpi: 120\n" }, 1.25, "Xft.dpi" },
    { "ResourceDpiBelowTheBaseKeepsTheSize", { {}, {}, {}, "Xft.dpi: 72\n" }, 1.0, "Xft.dpi" },
    { "ResourceOfAnotherNameIsNotTheDpi",
      { {}, {}, {}, "Xft.dpiScale: 2\nXcursor.dpi: 192\n" },
      std::nullopt,
      "" },
    { "ResourceDpiNotANumber", { {}, {}, {}, "Xft.dpi: big\n" }, std::nullopt, "" },
};

class DesktopScaleTest : public testing::TestWithParam<ScaleCase>
{
};
} // namespace

TEST_P (DesktopScaleTest, TakesTheScaleFromWhereTheDesktopSetsIt)
{
    const auto& c = GetParam();
    const auto scale = chooseDesktopScale (c.settings);
    // Must be an ASSERT: it ends the test on a mismatch, so c.factor is known to hold a value
    // where it is dereferenced below.
    ASSERT_EQ (scale.has_value(), c.factor.has_value());

    if (scale)
    {
        EXPECT_DOUBLE_EQ (scale->factor, *c.factor);
        EXPECT_EQ (scale->source, c.source);
    }
}

INSTANTIATE_TEST_SUITE_P (Window, DesktopScaleTest, testing::ValuesIn (kScaleCases),
                          [] (const auto& info) { return std::string (info.param.label); });
