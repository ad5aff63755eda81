/*
 * Keeps a sink's muted channels as a mutex-guarded set of addresses: equal names in different
 * strings are muted separately.
 */
#include "vl/log/Sink.h"

namespace vl::log
{
void Sink::mute (const std::string* channel)
{
    const std::lock_guard lock (mutedMutex);
    // Muting twice still takes one unmute.
    muted.insert (channel);
}

void Sink::unmute (const std::string* channel)
{
    const std::lock_guard lock (mutedMutex);
    muted.erase (channel);
}

bool Sink::isMuted (const std::string* channel) const
{
    const std::lock_guard lock (mutedMutex);
    return muted.contains (channel);
}
} // namespace vl::log
