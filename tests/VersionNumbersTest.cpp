/*
 * Checks how version texts are read into numbers and how two of them are ordered, with one table
 * of cases for each. Every table row becomes a separate test: GetParam() hands the row to the test
 * body, its label names the test, and PrintTo describes it in the test output. The fixtures hold
 * no state, so the rows are independent and a new case needs only a new row. A text that is no
 * version is expected to give an empty list when parsed and nullopt when compared, which keeps it
 * apart from "equal", 0.
 */
#include "state/VersionNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using Numbers = std::vector<std::int32_t>;

// Expected for a piece too big for 32 bits. 4294967297 is 2^32 + 1 and would wrap to 1 if cut to
// 32 bits, so that row tells saturating from wrapping.
constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();

struct ParseCase
{
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits or underscores.
    const char* label;
    std::string text;
    // Empty when the text is no version, which includes a lone number such as "7".
    Numbers numbers;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. PrintToString escapes tabs and line ends, which keeps those rows readable.
void PrintTo (const ParseCase& c, std::ostream* os)
{
    *os << c.label << ": " << testing::PrintToString (c.text);
}

class VersionNumbersParseTest : public testing::TestWithParam<ParseCase>
{
};

TEST_P (VersionNumbersParseTest, ReadsTheFirstWordAsNumbers)
{
    // Compares length as well as values. "1. 2" must give an empty list, not { 1, 2 }: the word
    // ends at the blank, leaving "1." with an empty last piece.
    EXPECT_EQ (parseVersion (GetParam().text), GetParam().numbers);
}

// clang-format off
const ParseCase kParseCases[] = {
    { "ThreeParts",             "1.2.3",                   { 1, 2, 3 } },
    { "LeadingBlanksAndWords",  "  1.2.3 and more",        { 1, 2, 3 } },
    { "LeadingTabCrLf",         "\t\r\n 1.2",              { 1, 2 } },
    { "EndsAtComma",            "1.2,3",                   { 1, 2 } },
    { "EndsAtTab",              "1.2\t3",                  { 1, 2 } },
    { "EndsAtCr",               "1.0.7\r\n",               { 1, 0, 7 } },
    { "EndsAtLf",               "1.0.7\nbuild 3",          { 1, 0, 7 } },
    { "EndsAtBlankBeforeDigit", "1. 2",                    {} },
    { "LeadingZeros",           "01.002",                  { 1, 2 } },
    { "Zeros",                  "0.0",                     { 0, 0 } },
    { "LargestNumber",          "1.2147483647",            { 1, largest } },
    { "OverInt32Saturates",     "1.2147483648",            { 1, largest } },
    { "Over2To32Saturates",     "1.4294967297",            { 1, largest } },
    { "OverLongSaturates",      "1.99999999999999999999999", { 1, largest } },
    { "SingleNumber",           "7",                       {} },
    { "EmptyPiece",             "1..2",                    {} },
    { "TrailingDot",            "1.2.",                    {} },
    { "LeadingDot",             ".1",                      {} },
    { "LetterInPiece",          "1.2a",                    {} },
    { "LetterPrefix",           "v1.2",                    {} },
    { "Sign",                   "1.-2",                    {} },
    { "PlusSign",               "1.+2",                    {} },
    { "Empty",                  "",                        {} },
    { "AllBlanks",              " \t\r\n ",                {} },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P (Cases, VersionNumbersParseTest, testing::ValuesIn (kParseCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
struct CompareCase
{
    const char* label;
    const char* a;
    const char* b;
    // The sign of a against b, matched exactly as -1, 0 or 1; nullopt if either text is no
    // version, even when both are the same.
    std::optional<int> order;
};

void PrintTo (const CompareCase& c, std::ostream* os)
{
    *os << c.label << ": \"" << c.a << "\" vs \"" << c.b << "\"";
}

class VersionNumbersCompareTest : public testing::TestWithParam<CompareCase>
{
};

// Missing pieces count as zero: "1.2" against "1.2.1" compares 1, 2, 0 with 1, 2, 1 and gives -1.
// "1.10" beats "1.9" because 10 > 9, though as text it would sort first.
TEST_P (VersionNumbersCompareTest, OrdersByNumbers)
{
    EXPECT_EQ (compareVersions (GetParam().a, GetParam().b), GetParam().order);
}

// clang-format off
const CompareCase kCompareCases[] = {
    { "MissingPieceIsZero",        "1.2",          "1.2.0",    0 },
    { "MissingPieceIsZeroReverse", "1.2.0",        "1.2",      0 },
    { "TrailingZeros",             "1.2.0.0",      "1.2",      0 },
    { "Equal",                     "1.3.0",        "1.3.0",    0 },
    { "ByNumberNotByText",         "1.10",         "1.9",      1 },
    { "ByNumberNotByTextReverse",  "1.9",          "1.10",     -1 },
    { "ThirdPart",                 "1.0.12",       "1.0.9",    1 },
    { "ThirdPartReverse",          "1.0.9",        "1.0.12",   -1 },
    { "Shorter",                   "1.2",          "1.2.1",    -1 },
    { "Longer",                    "1.2.1",        "1.2",      1 },
    { "FirstDifferenceDecides",    "2.0",          "1.99.99",  1 },
    { "PackageOlderThanDevice",    "1.2.0",        "1.3.0",    -1 },
    { "VersionFileLine",           " 1.2.0\r\n",   "1.2",      0 },
    { "SaturatedStaysNewer",       "1.4294967297", "1.5",      1 },
    { "SaturatedStaysNewerReverse","1.5",          "1.4294967297", -1 },
    { "NotAVersionSecond",         "1.2",          "abc",      std::nullopt },
    { "NotAVersionFirst",          "abc",          "1.2",      std::nullopt },
    { "SingleNumber",              "7",            "7.0",      std::nullopt },
    { "EmptyFirst",                "",             "1.2",      std::nullopt },
    { "BothEmpty",                 "",             "",         std::nullopt },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P (Cases, VersionNumbersCompareTest, testing::ValuesIn (kCompareCases),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
