// The audio-id lists of the product records: "pid" or "vid:pid" entries.

#include "FuzzSupport.h"

#include "ProductConfig.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using fuzzsupport::require;

namespace
{
// Must match the parser's log message character for character, because the messages are compared
// whole below. The half is quoted exactly as it stands in the list.
std::string hexError (std::string_view part)
{
    return fmt::format ("Failed to parse hex USB id from config: '{}'", part);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The capture is in place before the parse, so that the parse's errors land in it.
    auto& log = fuzzsupport::CapturedLog::install();
    ProductConfig record;
    record.usbAudioIds = std::string (fuzzsupport::asText (data, size));

    const auto ids = record.parseUsbAudioIds();
    // Taken before the second parse, so that the check at the end sees only what that one logs.
    const auto entries = log.take();

    std::vector<ProductConfig::UsbId> expected;
    std::vector<std::string> expectedErrors;

    for (const auto segment : fuzzsupport::segmentsOf (record.usbAudioIds))
    {
        const auto colon = segment.find (':');

        // An entry without a colon is a product id alone and gets the maker's vendor id. A bad one
        // logs one error and adds no id.
        if (colon == std::string_view::npos)
        {
            if (const auto pid = fuzzsupport::expectedHex (segment))
                expected.push_back ({ ProductConfig::makerVendorId, *pid });
            else
                expectedErrors.push_back (hexError (segment));

            continue;
        }

        // Split at the first colon; each half that is bad logs on its own.
        const auto vendorPart = segment.substr (0, colon);
        const auto productPart = segment.substr (colon + 1);
        const auto vid = fuzzsupport::expectedHex (vendorPart);
        const auto pid = fuzzsupport::expectedHex (productPart);

        // The vendor half comes first because errors are compared by position: an entry with two
        // bad halves gives two lines, vendor then product.
        if (! vid)
            expectedErrors.push_back (hexError (vendorPart));

        if (! pid)
            expectedErrors.push_back (hexError (productPart));

        // One good half is not enough: the entry is dropped whole, while those after it are still
        // read.
        if (vid && pid)
            expected.push_back ({ *vid, *pid });
    }

    require (ids == expected, "the list holds each entry's id, in the order of the text");
    // The counts are compared first, since the loop below uses one index for both lists.
    require (entries.size() == expectedErrors.size(), "each bad half logs exactly one line");

    for (std::size_t i = 0; i < entries.size(); ++i)
        require (entries[i].level == vl::log::Error && entries[i].message == expectedErrors[i],
                 "a bad half logs an error that quotes it");

    // Written back as full vendor:product pairs, the ids read the same.
    ProductConfig written;

    // Upper case for the vendor and lower case for the product covers both kinds of hex digit:
    // 0x7B3E and 0x050A become "7B3E:050a,". The comma after the last id also checks that a
    // trailing one adds neither an entry nor an error.
    for (const auto& id : ids)
        written.usbAudioIds += fmt::format ("{:04X}:{:04x},", id.vid, id.pid);

    require (written.parseUsbAudioIds() == ids, "a list written back reads the same");
    require (log.take().empty(), "a list written back logs nothing");
    return 0;
}
