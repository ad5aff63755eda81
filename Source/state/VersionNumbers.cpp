/*
 * Turns a version text into a list of numbers and compares two such lists from the left. An
 * unreadable text gives an empty list, which the comparison answers with nothing instead of an
 * order, so callers have three orders and a "cannot tell" to handle. No state is kept between
 * calls.
 */
#include "state/VersionNumbers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
constexpr std::string_view leadingBlanks = " \t\r\n";
constexpr std::string_view wordEnds = " ,\t\r\n";

bool allDigits (std::string_view piece)
{
    return ! piece.empty() &&
           std::all_of (piece.begin(), piece.end(), [] (char c) { return c >= '0' && c <= '9'; });
}

std::int32_t toNumber (std::string_view piece)
{
    // strtol needs a terminating zero, which a string_view into a longer text does not have, hence
    // the copy.
    const std::string digits (piece);
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise clamp a
    // good number.
    errno = 0;
    const long value = std::strtol (digits.c_str(), nullptr, 10);

    // A number too large for 32 bits stays the largest rather than wrapping round to a small one, which
    // would make a newer version compare as an older one.
    if (errno == ERANGE || value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();

    return static_cast<std::int32_t> (value);
}
} // namespace

std::vector<std::int32_t> parseVersion (std::string_view text)
{
    const auto start = text.find_first_not_of (leadingBlanks);

    if (start == std::string_view::npos)
        return {};

    auto word = text.substr (start);
    word = word.substr (0, word.find_first_of (wordEnds));

    // Without this check the loop would accept a lone "12" as a one-piece version.
    if (word.find ('.') == std::string_view::npos)
        return {};

    std::vector<std::int32_t> numbers;

    for (;;)
    {
        const auto dot = word.find ('.');
        const auto piece = word.substr (0, dot);

        if (! allDigits (piece))
            return {};

        numbers.push_back (toNumber (piece));

        if (dot == std::string_view::npos)
            return numbers;

        // "1.0.12" leaves "0.12", then "12". A trailing dot leaves an empty word, which allDigits
        // refuses.
        word.remove_prefix (dot + 1);
    }
}

std::optional<int> compareVersions (std::string_view a, std::string_view b)
{
    const auto left = parseVersion (a);
    const auto right = parseVersion (b);

    if (left.empty() || right.empty())
        return std::nullopt;

    for (std::size_t i = 0; i < std::max (left.size(), right.size()); ++i)
    {
        // "1.2" against "1.2.1" reads 0 against 1 in the third place and gives -1.
        const auto x = i < left.size() ? left[i] : 0;
        const auto y = i < right.size() ? right[i] : 0;

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}
