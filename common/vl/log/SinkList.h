#pragma once

#include "vl/log/Record.h"
#include "vl/log/Sink.h"

#include <memory>
#include <string_view>
#include <vector>

namespace vl::log
{
using Sinks = std::vector<std::shared_ptr<Sink>>;

/** An ordered list of sinks that a record visits in turn. */
class SinkList
{
public:
    SinkList() = default;
    explicit SinkList (Sinks initial) : sinks (std::move (initial)) {}

    /** Hands the record to every sink that takes its level and has not muted its channel. */
    void dispatch (const Record& record, std::string_view message) const;

    void replace (Sinks replacement) { sinks = std::move (replacement); }

    /** The sinks in force, in order. */
    const Sinks& contents() const noexcept { return sinks; }

private:
    Sinks sinks;
};

/** The built-in list that is in force until set-up: errors only, to standard error. */
Sinks defaultSinks();

/** The process-wide list every logger writes to. */
SinkList& processSinkList();

/** Replaces the process-wide list and releases the previous sinks. The list is read without a lock, so
    this is for start-up, before any other thread logs. */
void setSinks (Sinks sinks);
} // namespace vl::log
