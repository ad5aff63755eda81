// PID lists of the product records: the control port's and the DFU mode's.

#include "FuzzSupport.h"

#include "ProductConfig.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& log = fuzzsupport::CapturedLog::install();
    const std::string text (fuzzsupport::asText (data, size));

    const auto pids = ProductConfig::parsePidList (text);
    const auto entries = log.take();

    // Each non-empty segment on its own: kept when it reads as an id, logged once when it does not.
    std::vector<std::uint16_t> expected;
    std::vector<std::string> expectedErrors;

    for (const auto segment : fuzzsupport::segmentsOf (text))
    {
        if (const auto pid = fuzzsupport::expectedHex (segment))
            expected.push_back (*pid);
        else
            expectedErrors.push_back (fmt::format ("Failed to parse PID from config: '{}'", segment));
    }

    require (pids == expected, "the list holds each segment's id, in the order of the text");
    require (entries.size() == expectedErrors.size(), "each bad segment logs exactly one line");

    for (std::size_t i = 0; i < entries.size(); ++i)
        require (entries[i].level == vl::log::Error && entries[i].message == expectedErrors[i],
                 "a bad segment logs an error that quotes it");

    // The ids written back as a list read as the same list, without a log line.
    std::string written;

    for (const auto pid : pids)
        written += fmt::format ("{:04x},", pid);

    require (ProductConfig::parsePidList (written) == pids, "a list written back reads the same");
    require (log.take().empty(), "a list written back logs nothing");
    return 0;
}
