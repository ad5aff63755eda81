/*
 * Turns a record and its message into one text line; formatLine extends the string that
 * formatPrefix builds, so the field layout lives in one place.
 */
#include "vl/log/LineFormat.h"

#include "vl/log/Level.h"

#include <fmt/format.h>

namespace vl::log
{
namespace
{
std::string_view baseName (std::string_view path)
{
    // Either slash separates, so "src\log/F.cpp" gives "F.cpp".
    const auto separator = path.find_last_of ("/\\");
    return separator == std::string_view::npos ? path : path.substr (separator + 1);
}
} // namespace

std::string formatPrefix (const Record& record)
{
    // Padded to five columns: Warn gives "[WARN ]", while "UNKNOWN" runs to seven uncut.
    auto out = fmt::format (FMT_STRING ("[{:5}]"), levelText (record.level));

    // Centred in at least 11 columns, longer names uncut; a null or empty channel drops the field.
    if (record.channel != nullptr && ! record.channel->empty())
        fmt::format_to (std::back_inserter (out), FMT_STRING ("<{:^{}}>"), *record.channel, 11);

    const char* file = record.location.file_name();

    if (file == nullptr || *file == '\0')
        fmt::format_to (std::back_inserter (out), FMT_STRING ("{{{}}}"), "unknown");
    else
        fmt::format_to (std::back_inserter (out), FMT_STRING ("{{{}}}"),
                        fmt::format (FMT_STRING ("{}:{}"), baseName (file), record.location.line()));

    return out;
}

std::string formatLine (const Record& record, std::string_view message)
{
    auto line = formatPrefix (record);
    fmt::format_to (std::back_inserter (line), FMT_STRING (" {}\n"), message);
    return line;
}
} // namespace vl::log
