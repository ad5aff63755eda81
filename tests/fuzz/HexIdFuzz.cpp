// One hex USB id of the product records. Their text is compiled in; the sysfs attributes of the devices have
// a parser of their own (SysfsHexFuzz).

#include "FuzzSupport.h"

#include "ProductConfig.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& log = fuzzsupport::CapturedLog::install();
    const auto text = fuzzsupport::asText (data, size);

    const auto value = ProductConfig::parseHex (text);
    const auto entries = log.take();

    require (value == fuzzsupport::expectedHex (text), "the leading hex digits give the value, if it fits");

    if (! value)
    {
        require (entries.size() == 1 && entries[0].level == vl::log::Error &&
                     entries[0].message == fmt::format ("Failed to parse hex USB id from config: '{}'", text),
                 "a text that gives no id logs one error that quotes it");
        return 0;
    }

    require (entries.empty(), "an id that parses logs nothing");

    // Written back in either case, with or without leading zeros, and with anything after it.
    for (const auto& written : { fmt::format ("{:x}", *value), fmt::format ("{:04X}", *value),
                                 fmt::format ("{:04x}:{}", *value, text) })
        require (ProductConfig::parseHex (written) == value, "an id written in hex reads back the same");

    require (log.take().empty(), "ids written back log nothing");
    return 0;
}
