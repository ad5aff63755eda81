// Version texts as they come from a device's answer and a package's version file.

#include "FuzzSupport.h"

#include "state/VersionNumbers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using fuzzsupport::require;

// The dot goes in only once the text holds something, so { 1, 2, 3 } gives "1.2.3" with no leading
// dot, and an empty list gives an empty text.
std::string joined (const std::vector<std::int32_t>& numbers)
{
    std::string text;

    for (const auto number : numbers)
        text += (text.empty() ? "" : ".") + std::to_string (number);

    return text;
}

// No order stays no order, so the swap check also covers texts that can't be compared; -1 and 1
// trade places and 0 stays.
std::optional<int> negated (std::optional<int> order)
{
    return order ? std::optional<int> (-*order) : std::nullopt;
}

void checkOne (const std::string& text)
{
    const auto numbers = parseVersion (text);

    // An empty list is how the parser says that a text is not a version. Such a text has no order
    // even against itself, so the checks below don't apply to it.
    if (numbers.empty())
    {
        require (! compareVersions (text, text), "a text that is not a version compares with nothing");
        require (! compareVersions (text, "1.0"), "a text that is not a version compares with nothing");
        return;
    }

    require (numbers.size() >= 2, "a version has at least two numbers");

    for (const auto number : numbers)
        require (number >= 0, "the numbers of a version are not negative");

    require (compareVersions (text, text) == 0, "a version equals itself");

    // The numbers written back read as the same version, and trailing zeros change nothing.
    const auto written = joined (numbers);
    // Checked before the comparisons that use the written text, so a failure there points at the
    // comparison and not at the parser.
    require (parseVersion (written) == numbers, "the numbers written back parse to the same numbers");
    require (compareVersions (text, written) == 0, "a version equals its numbers written back");
    require (compareVersions (written + ".0.0", text) == 0, "missing numbers count as zero");
}

void checkWordEnd (const std::string& text)
{
    // Whatever follows the first word is ignored; a text with no word takes the one appended.
    const bool hasWord = text.find_first_not_of (" \t\r\n") != std::string::npos;
    // With only blanks in the text, the appended "9.9" becomes the first word, hence { 9, 9 }. A
    // word that is not a version expects an empty list, and the appended text must not rescue it.
    const auto expected = hasWord ? parseVersion (text) : std::vector<std::int32_t> { 9, 9 };

    require (parseVersion (text + " 9.9") == expected, "the version ends at the first blank");
    // Unlike a blank, a comma is not skipped at the start: with no word before it, ",9.9" holds no
    // version at all.
    require (parseVersion (text + ",9.9") == (hasWord ? expected : std::vector<std::int32_t> {}),
             "the version ends at the first comma");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The three texts are indexed directly below, so the split has to give three even when the
    // input is short or holds no zero byte.
    const auto texts = fuzzsupport::splitAtZeros (fuzzsupport::asText (data, size), 3);
    const auto& a = texts[0];
    const auto& b = texts[1];
    const auto& c = texts[2];

    for (const auto& text : texts)
    {
        checkOne (text);
        checkWordEnd (text);
    }

    const auto ab = compareVersions (a, b);
    const auto bc = compareVersions (b, c);
    const auto ac = compareVersions (a, c);

    require (ab.has_value() == (! parseVersion (a).empty() && ! parseVersion (b).empty()),
             "two texts compare exactly when both are versions");
    // The exact values matter, not just the sign, because the next check compares against the
    // negated number.
    require (! ab || *ab == -1 || *ab == 0 || *ab == 1, "an order is -1, 0 or 1");
    require (compareVersions (b, a) == negated (ab), "swapping the versions reverses the order");

    // Transitivity says something only when all three pairs have an order; one text that is not a
    // version rules it out.
    if (ab && bc && ac)
    {
        if (*ab <= 0 && *bc <= 0)
            require (*ac <= 0, "the order is transitive");

        // Needs its own check: with both orders 0, the one above would still accept -1 for the
        // outer pair.
        if (*ab == 0 && *bc == 0)
            require (*ac == 0, "equality is transitive");
    }

    return 0;
}
