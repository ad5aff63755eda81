#pragma once

#include "vl/log/Record.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace vl::log
{
/** A destination for log lines. It takes records at or above its threshold whose channel it has not
    muted; write() may be called from any thread. */
class Sink
{
public:
    explicit Sink (std::int32_t threshold) noexcept : threshold (threshold) {}
    virtual ~Sink() = default;

    Sink (const Sink&) = delete;
    Sink& operator= (const Sink&) = delete;

    /** Writes one line for the record; never throws and never reports a failure. */
    virtual void write (const Record& record, std::string_view message) = 0;

    /** True when the record's level reaches the threshold (compared as signed integers). */
    bool accepts (std::int32_t recordLevel) const noexcept { return recordLevel >= threshold; }

    void mute (const std::string* channel);
    void unmute (const std::string* channel);
    bool isMuted (const std::string* channel) const;

private:
    mutable std::mutex mutedMutex;
    std::unordered_set<const std::string*> muted;
    const std::int32_t threshold;
};
} // namespace vl::log
