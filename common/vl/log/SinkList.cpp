#include "vl/log/SinkList.h"

#include "vl/log/Level.h"
#include "vl/log/StreamSink.h"

#include <iostream>

namespace vl::log
{
void SinkList::dispatch (const Record& record, std::string_view message) const
{
    for (const auto& sink : sinks)
        if (sink->accepts (record.level) && ! sink->isMuted (record.channel))
            sink->write (record, message);
}

Sinks defaultSinks()
{
    return { std::make_shared<StaticStreamSink<std::cerr>> (Error) };
}

SinkList& processSinkList()
{
    // Never destroyed: a task left running when the window closed may still log while the process ends.
    static auto& list = *new SinkList (defaultSinks());
    return list;
}

void setSinks (Sinks sinks)
{
    processSinkList().replace (std::move (sinks));
}
} // namespace vl::log
