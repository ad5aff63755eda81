#pragma once

#include <cstdint>
#include <string_view>

namespace vl::log
{
/** Severity of a record. Records and sinks carry it as a plain signed integer, so values outside the
    enumeration still take part in threshold comparisons. */
enum Level : std::int32_t
{
    Debug = 0,
    Info = 1,
    Warn = 2,
    Error = 3,
};

/** The level's text in a log line; "UNKNOWN" for any value outside Debug..Error. */
constexpr std::string_view levelText (std::int32_t level) noexcept
{
    switch (level)
    {
        case Debug: return "DEBUG";
        case Info: return "INFO";
        case Warn: return "WARN";
        case Error: return "ERROR";
        default: return "UNKNOWN";
    }
}
} // namespace vl::log
