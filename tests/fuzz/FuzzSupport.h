#pragma once

#include "vl/log/Level.h"
#include "vl/log/Record.h"
#include "vl/log/Sink.h"
#include "vl/log/SinkList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzsupport
{
/** Stops the run with a finding when a property does not hold; libFuzzer keeps the input. */
inline void require (bool holds, const char* property)
{
    if (! holds)
    {
        std::fprintf (stderr, "property broken: %s\n", property);
        std::abort();
    }
}

inline std::string_view asText (const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*> (data), size };
}

/** The input cut at its zero bytes into exactly count texts: the last takes the rest, missing ones are
    empty. Zero bytes separate the texts of the seed files. */
inline std::vector<std::string> splitAtZeros (std::string_view input, std::size_t count)
{
    std::vector<std::string> texts;

    while (texts.size() + 1 < count)
    {
        const auto zero = input.find ('\0');
        texts.emplace_back (input.substr (0, zero));
        input = zero == std::string_view::npos ? std::string_view {} : input.substr (zero + 1);
    }

    texts.emplace_back (input);
    return texts;
}

/** What the log took: levels and messages, without the line around them. */
class CapturedLog
{
public:
    struct Entry
    {
        std::int32_t level;
        std::string message;
    };

    /** Makes this the only sink of the process-wide list for the rest of the run. */
    static CapturedLog& install()
    {
        static CapturedLog log;
        static const bool installed = []
        {
            vl::log::setSinks ({ std::make_shared<Capture> (log) });
            return true;
        }();
        (void) installed;
        return log;
    }

    std::vector<Entry> take() { return std::exchange (entries, {}); }

private:
    struct Capture final : vl::log::Sink
    {
        explicit Capture (CapturedLog& into) : vl::log::Sink (vl::log::Debug), into (into) {}

        void write (const vl::log::Record& record, std::string_view message) override
        {
            into.entries.push_back ({ record.level, std::string (message) });
        }

        CapturedLog& into;
    };

    std::vector<Entry> entries;
};

/** The value of a hex digit, written out plainly; -1 for any other character. */
inline int hexDigit (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** A hex id as the standard conversion reads one into 16 bits, written out plainly: the leading run of hex
    digits, nothing when the run is empty or its value does not fit. */
inline std::optional<std::uint16_t> expectedHex (std::string_view text)
{
    std::uint32_t value = 0;
    bool tooLarge = false;
    std::size_t length = 0;

    for (; length < text.size(); ++length)
    {
        const char c = text[length];
        const int digit = hexDigit (c);

        if (digit < 0)
            break;

        value = value * 16 + static_cast<std::uint32_t> (digit);

        if (value > 0xFFFF)
        {
            tooLarge = true;
            value = 0xFFFF; // keeps the sum from wrapping over a long run
        }
    }

    if (length == 0 || tooLarge)
        return std::nullopt;

    return static_cast<std::uint16_t> (value);
}

/** The non-empty comma-separated segments of a list text, in order. */
inline std::vector<std::string_view> segmentsOf (std::string_view text)
{
    std::vector<std::string_view> segments;

    for (;;)
    {
        const auto comma = text.find (',');

        if (const auto segment = text.substr (0, comma); ! segment.empty())
            segments.push_back (segment);

        if (comma == std::string_view::npos)
            return segments;

        text.remove_prefix (comma + 1);
    }
}
} // namespace fuzzsupport
