#pragma once

#include "vl/log/LineFormat.h"
#include "vl/log/Sink.h"

#include <memory>
#include <mutex>

namespace vl::log
{
/** Writes each line to a stream, either one it owns or one that outlives it. The stream is not flushed. */
template <typename Stream>
class StreamSink : public Sink
{
public:
    /** Writes to a stream that must outlive the sink. */
    StreamSink (Stream& target, std::int32_t threshold) : Sink (threshold), stream (&target) {}

    /** Takes ownership of the stream. */
    StreamSink (std::unique_ptr<Stream> owned, std::int32_t threshold)
        : Sink (threshold), ownedStream (std::move (owned)), stream (ownedStream.get())
    {
    }

    void write (const Record& record, std::string_view message) override
    {
        const auto line = formatLine (record, message);
        const std::lock_guard lock (writeMutex);

        if (stream != nullptr && ! stream->fail())
            stream->write (line.data(), static_cast<std::streamsize> (line.size()));
    }

private:
    std::mutex writeMutex;
    std::unique_ptr<Stream> ownedStream;
    Stream* stream;
};

/** A stream sink on a stream object fixed at build time, such as std::cerr. */
template <auto& fixedStream>
class StaticStreamSink : public StreamSink<std::remove_reference_t<decltype (fixedStream)>>
{
public:
    explicit StaticStreamSink (std::int32_t threshold)
        : StreamSink<std::remove_reference_t<decltype (fixedStream)>> (fixedStream, threshold)
    {
    }
};
} // namespace vl::log
