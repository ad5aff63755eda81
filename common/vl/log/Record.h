#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace vl::log
{
/** What a sink receives with each message. A channel is identified by the address of its name. */
struct Record
{
    std::int32_t level;
    const std::string* channel;
    std::source_location location;
};

/** The process-wide channel with the empty name, on which the updater logs everything. */
const std::string& defaultChannel();
} // namespace vl::log
