#pragma once

#include "vl/log/Level.h"
#include "vl/log/Record.h"
#include "vl/log/SinkList.h"

#include <fmt/format.h>

#include <source_location>
#include <string>

namespace vl::log
{
/** Made at a call site by logger(); formats one message and hands it to the sinks. Format strings are
    checked when the program is built. */
class Logger
{
public:
    Logger (std::source_location location, const std::string* channel, const SinkList* sinks) noexcept
        : location (location), channel (channel), sinks (sinks)
    {
    }

    template <typename... Args>
    void log (std::int32_t level, fmt::format_string<Args...> format, Args&&... args) const
    {
        // Formatted even when no sink takes the level, so a bad argument shows up in every build.
        const auto message = fmt::format (format, std::forward<Args> (args)...);
        sinks->dispatch (Record { level, channel, location }, message);
    }

    template <typename... Args>
    void debug (fmt::format_string<Args...> format, Args&&... args) const
    {
        log (Debug, format, std::forward<Args> (args)...);
    }

    template <typename... Args>
    void info (fmt::format_string<Args...> format, Args&&... args) const
    {
        log (Info, format, std::forward<Args> (args)...);
    }

    template <typename... Args>
    void warn (fmt::format_string<Args...> format, Args&&... args) const
    {
        log (Warn, format, std::forward<Args> (args)...);
    }

    template <typename... Args>
    void error (fmt::format_string<Args...> format, Args&&... args) const
    {
        log (Error, format, std::forward<Args> (args)...);
    }

private:
    std::source_location location;
    const std::string* channel;
    const SinkList* sinks;
};

/** A logger for the caller's source location, on the default channel and the process-wide sinks:
    vl::log::logger().info ("getEspPort: {} ports", count); */
inline Logger logger (std::source_location location = std::source_location::current())
{
    return Logger (location, &defaultChannel(), &processSinkList());
}
} // namespace vl::log
