/*
 * Turns the comma-separated text fields of a product record into numeric USB ids. Splitting and
 * number reading are shared helpers; the member functions add the logging and decide what a bad
 * entry costs. A bad entry is dropped while its neighbours are kept, so a caller may get a shorter
 * or empty list but no error.
 */
#include "ProductConfig.h"

#include "vl/log/Logger.h"

#include <charconv>

namespace
{
/** Longest leading run of hex digits, as the standard from-characters conversion reads it. */
std::optional<std::uint16_t> readHex (std::string_view text)
{
    // Reading stops at the first character that is no hex digit, so "0x0502" gives 0. Empty text,
    // a leading space or a value above FFFF gives nothing.
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value, 16);
    (void) end;

    if (error != std::errc())
        return std::nullopt;

    return value;
}

/** Calls visit for each non-empty comma-separated segment, in order. */
template <typename Visit>
void forEachSegment (std::string_view text, Visit&& visit)
{
    std::size_t start = 0;

    // For "0507,0506" start goes 0, 5, 10 and the loop ends past size 9. With empty text or a
    // trailing comma, the last round finds an empty segment and skips it.
    while (start <= text.size())
    {
        const auto comma = text.find (',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;

        if (end > start)
            visit (text.substr (start, end - start));

        start = end + 1;
    }
}
} // namespace

std::vector<std::uint16_t> ProductConfig::parsePidList (const std::string& text)
{
    std::vector<std::uint16_t> pids;

    forEachSegment (text,
                    [&pids] (std::string_view segment)
                    {
                        // Calls readHex rather than parseHex, so a bad segment logs one line,
                        // worded for PIDs.
                        if (const auto pid = readHex (segment))
                            pids.push_back (*pid);
                        else
                            vl::log::logger().error ("Failed to parse PID from config: '{}'", segment);
                    });

    return pids;
}

std::optional<std::uint16_t> ProductConfig::parseHex (std::string_view text)
{
    const auto value = readHex (text);

    if (! value)
        vl::log::logger().error ("Failed to parse hex USB id from config: '{}'", text);

    return value;
}

std::vector<ProductConfig::UsbId> ProductConfig::parseUsbAudioIds() const
{
    std::vector<UsbId> ids;

    forEachSegment (usbAudioIds,
                    [&ids] (std::string_view segment)
                    {
                        // "0d8c:0033" gives vendor 0D8C and product 0033, while "0231" gives
                        // vendor 7B3E and product 0231. If either half is bad, the whole entry is
                        // dropped.
                        if (const auto colon = segment.find (':'); colon != std::string_view::npos)
                        {
                            // Both halves are parsed so that each bad half logs its own line.
                            const auto vid = parseHex (segment.substr (0, colon));
                            const auto pid = parseHex (segment.substr (colon + 1));

                            if (vid && pid)
                                ids.push_back ({ *vid, *pid });
                        }
                        else if (const auto pid = parseHex (segment))
                        {
                            ids.push_back ({ makerVendorId, *pid });
                        }
                    });

    return ids;
}
