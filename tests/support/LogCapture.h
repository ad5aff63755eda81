#pragma once

#include "vl/log/Level.h"
#include "vl/log/SinkList.h"
#include "vl/log/StreamSink.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport
{
/** Takes every record of every level while it lives, then puts the built-in sinks back. */
class LogCapture
{
public:
    LogCapture()
    {
        vl::log::setSinks ({ std::make_shared<vl::log::StreamSink<std::ostream>> (stream, vl::log::Debug) });
    }

    ~LogCapture() { vl::log::setSinks (vl::log::defaultSinks()); }

    LogCapture (const LogCapture&) = delete;
    LogCapture& operator= (const LogCapture&) = delete;

    /** Every line so far, exactly as written. */
    std::string text() const { return stream.str(); }

    /** The lines written since the last call, as "[LEVEL] message": the location is left out so that
        source line numbers don't tie a test to the code's layout. */
    std::vector<std::string> take()
    {
        std::vector<std::string> lines;
        std::istringstream in (stream.str());
        stream.str ({});

        for (std::string line; std::getline (in, line);)
        {
            const auto level = line.substr (0, line.find (']') + 1);
            const auto body = line.find ("} ");
            lines.push_back (level + " " + (body == std::string::npos ? line : line.substr (body + 2)));
        }

        return lines;
    }

private:
    std::ostringstream stream;
};

/** Puts the built-in sinks back when it goes, so a test that replaces the process-wide list leaves no trace.
 */
struct ProcessSinksRestorer
{
    ProcessSinksRestorer() = default;
    ProcessSinksRestorer (const ProcessSinksRestorer&) = delete;
    ProcessSinksRestorer& operator= (const ProcessSinksRestorer&) = delete;
    ~ProcessSinksRestorer() { vl::log::setSinks (vl::log::defaultSinks()); }
};

/** Sends std::cerr to a string for as long as it lives. */
class StderrCapture
{
public:
    StderrCapture() : previous (std::cerr.rdbuf (captured.rdbuf())) {}
    ~StderrCapture() { std::cerr.rdbuf (previous); }

    StderrCapture (const StderrCapture&) = delete;
    StderrCapture& operator= (const StderrCapture&) = delete;

    std::string text() const { return captured.str(); }
    void clear() { captured.str ({}); }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};
} // namespace testsupport
