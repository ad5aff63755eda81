#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

/** The numbers of a version text such as "1.0.12": its first word, split at the dots. Empty when that word
    is not a version: a piece that is empty or not all digits, or a single number without a dot. */
std::vector<std::int32_t> parseVersion (std::string_view text);

/** -1, 0 or 1 as version a is older than, the same as or newer than version b, missing pieces counting as 0
    ("1.2" is "1.2.0"); nothing when either text is not a version. */
std::optional<int> compareVersions (std::string_view a, std::string_view b);
