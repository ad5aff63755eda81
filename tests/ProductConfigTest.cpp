/*
 * Pins how comma-separated hex text becomes USB ids and which fixed values each model's record
 * holds. One table of number texts goes through parseHex(), parsePidList() and parseUsbAudioIds(),
 * so the three can't drift apart; further tables cover splitting lists and vendor:product pairs.
 * Rejected parts are reported on the log, which the tests read through LogCapture right after each
 * call. The last tests work on product::detectedProduct, a process-wide pointer that decides what
 * product::current() returns, so their fixture clears it first and puts it back afterwards.
 */
#include "ProductConfig.h"
#include "BuildInfo.h"
#include "Product.h"
#include "vl/log/Logger.h"
#include "vl/log/StreamSink.h"

#include "support/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using testsupport::LogCapture;

namespace
{
using UsbId = ProductConfig::UsbId;
using Lines = std::vector<std::string>;

// parsePidList() reports a bad segment with this text of its own, not with the one from
// hexError(). The quotes show blanks that belong to the segment, as in ' 0504'.
std::string pidError (std::string_view segment)
{
    return fmt::format ("[ERROR] Failed to parse PID from config: '{}'", segment);
}

// Shared by parseHex() and parseUsbAudioIds(). For an audio pair the text is just the half that
// failed, not the whole pair.
std::string hexError (std::string_view text)
{
    return fmt::format ("[ERROR] Failed to parse hex USB id from config: '{}'", text);
}

/** "vvvv:pppp,..." so that a mismatch reads in the same hex form as the config text. */
std::string toText (const std::vector<UsbId>& ids)
{
    std::string text;

    // The comma is written only once there is text before it, so no ids give an empty string and
    // two give "7b3e:0231,0d8c:0033".
    for (const auto& id : ids)
        text += fmt::format ("{}{:04x}:{:04x}", text.empty() ? "" : ",", id.vid, id.pid);

    return text;
}

// Sets just the one field the parser needs and leaves the rest of the config at its defaults.
std::vector<UsbId> audioIdsOf (std::string text)
{
    ProductConfig config;
    config.usbAudioIds = std::move (text);
    return config.parseUsbAudioIds();
}

//==============================================================================
// One number rule for every parser, so each case goes through every way a number can be read.
struct HexCase
{
    std::string_view text; // no ',' or ':', so it stays one number in every list
    // The number to expect, or nullopt where the text must be refused and logged. Zero is a valid
    // result, so it can't stand for failure.
    std::optional<std::uint16_t> value;
};

// GoogleTest finds this overload through the namespace of HexCase and uses it to name the row in a
// failure. The quotes make blanks visible, as in " 0504" and "0502 ".
void PrintTo (const HexCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

// clang-format off
const HexCase kHexCases[] = {
    { "0",        0x0000 },
    { "0502",     0x0502 },
    { "ffff",     0xFFFF },
    { "FFFF",     0xFFFF },
    { "aBcD",     0xABCD },
    { "0000ffff", 0xFFFF }, // leading zeros don't count towards the range
    { "05x2",     0x0005 }, // the first non-digit ends the number
    { "0x12",     0x0000 }, // no prefix: 'x' ends the number after the 0
    { "0502 ",    0x0502 },
    { "0502g",    0x0502 },
    { "10000",    std::nullopt },
    { "12345",    std::nullopt },
    { "-1",       std::nullopt },
    { "+1",       std::nullopt },
    { " 0504",    std::nullopt },
    { "x12",      std::nullopt },
    { "zz",       std::nullopt },
};
// clang-format on

class ProductHexTest : public testing::TestWithParam<HexCase>
{
protected:
    // GoogleTest builds a new fixture for each row, so no row sees log lines from the one before.
    LogCapture log;
};

TEST_P (ProductHexTest, EveryParserReadsTheSameNumber)
{
    const auto& [text, value] = GetParam();
    // A good number must log nothing and a bad one exactly one line. The init capture is there
    // because not all compilers let a lambda capture a structured binding by name.
    const auto errorIfBad = [&value = value] (std::string line) { return value ? Lines {} : Lines { line }; };
    const auto idText = [&value = value] (std::uint16_t vid, std::uint16_t pid) {
        return value ? toText ({ { vid, pid } }) : std::string();
    };

    // Each call is followed by its own log check. take() has to empty the capture, or the line
    // from this call would turn up again in the next comparison.
    EXPECT_EQ (ProductConfig::parseHex (text), value);
    EXPECT_EQ (log.take(), errorIfBad (hexError (text)));

    // A bad number leaves the list empty instead of adding a zero. With "10000" the result is {}
    // and one PID error, with no hex error beside it.
    EXPECT_EQ (ProductConfig::parsePidList (std::string (text)),
               value ? std::vector { *value } : std::vector<std::uint16_t> {});
    EXPECT_EQ (log.take(), errorIfBad (pidError (text)));

    // As a lone audio entry, then as either half of a pair.
    const auto number = value.value_or (0);

    // An entry without ':' is a product id under makerVendorId, so "0502" gives that vendor with
    // product 0502.
    EXPECT_EQ (toText (audioIdsOf (std::string (text))), idText (ProductConfig::makerVendorId, number));
    EXPECT_EQ (log.take(), errorIfBad (hexError (text)));

    // The text is now the vendor half. If it is bad, the good product half 0001 must not survive
    // on its own, so the result is empty.
    EXPECT_EQ (toText (audioIdsOf (std::string (text) + ":0001")), idText (number, 0x0001));
    EXPECT_EQ (log.take(), errorIfBad (hexError (text)));

    // Here the text is the product half, and a good vendor half must not save the entry either.
    EXPECT_EQ (toText (audioIdsOf ("0001:" + std::string (text))), idText (0x0001, number));
    EXPECT_EQ (log.take(), errorIfBad (hexError (text)));
}

INSTANTIATE_TEST_SUITE_P (ProductHex, ProductHexTest, testing::ValuesIn (kHexCases));

TEST (ProductParseHex, EmptyTextFailsAndSaysSo)
{
    // Empty text is kept out of the table because the list parsers treat it differently: they skip
    // it silently, while parseHex() reports it.
    LogCapture log;

    EXPECT_EQ (ProductConfig::parseHex (""), std::nullopt);
    // A default string_view has a null data pointer, unlike the literal above, so this covers a
    // parser that would read before checking the length.
    EXPECT_EQ (ProductConfig::parseHex (std::string_view {}), std::nullopt);
    EXPECT_EQ (log.take(), (Lines { hexError (""), hexError ("") }));
}

//==============================================================================
struct PidListCase
{
    std::string text;
    std::vector<std::uint16_t> pids;
    // Segments that must be logged, in the order of the text. The views point at string literals,
    // which live as long as the program.
    std::vector<std::string_view> badSegments;
};

void PrintTo (const PidListCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

// Empty segments are skipped without a log line, wherever the extra commas stand. A blank after a
// comma belongs to the next segment, so "0502, 0504" keeps 0502 and reports ' 0504'.
const PidListCase kPidListCases[] = {
    { "", {}, {} },
    { ",", {}, {} },
    { ",,", {}, {} },
    { "0502,0504", { 0x0502, 0x0504 }, {} },
    { "0504,0502", { 0x0504, 0x0502 }, {} },
    { "0502,,0504,", { 0x0502, 0x0504 }, {} },
    { ",0502", { 0x0502 }, {} },
    { "0502, 0504", { 0x0502 }, { " 0504" } },
    { "12345", {}, { "12345" } },
    { "05x2", { 0x0005 }, {} },
    { "0502:0504", { 0x0502 }, {} }, // only ',' separates PIDs
    { "zz,0504,12345", { 0x0504 }, { "zz", "12345" } },
};

class ProductPidListTest : public testing::TestWithParam<PidListCase>
{
protected:
    LogCapture log;
};

// One bad segment must not end the parse: "zz,0504,12345" still yields 0504 and logs zz before
// 12345.
TEST_P (ProductPidListTest, KeepsGoodPidsInOrderAndLogsEachBadOne)
{
    const auto& c = GetParam();
    Lines expectedLog;

    for (const auto segment : c.badSegments)
        expectedLog.push_back (pidError (segment));

    EXPECT_EQ (ProductConfig::parsePidList (c.text), c.pids);
    EXPECT_EQ (log.take(), expectedLog);
}

INSTANTIATE_TEST_SUITE_P (ProductPidList, ProductPidListTest, testing::ValuesIn (kPidListCases));

//==============================================================================
struct AudioIdsCase
{
    std::string text;
    std::vector<UsbId> ids;
    // The halves that must be logged. There can be two for one entry, so this may be longer than
    // the number of entries dropped.
    std::vector<std::string_view> badParts;
};

void PrintTo (const AudioIdsCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

// An empty entry between commas is skipped, but an empty half next to ':' is an error with empty
// text. Both halves are read even when the first fails, so "zz:yy" logs two lines. In
// "0d8c:0033:1" the product text is "0033:1", and its number ends at the second ':'.
const AudioIdsCase kAudioIdsCases[] = {
    { "", {}, {} },
    { ",,0231,", { { 0x7B3E, 0x0231 } }, {} },
    { "0231,0d8c:0033", { { 0x7B3E, 0x0231 }, { 0x0D8C, 0x0033 } }, {} },
    { "0d8c:0033,0231", { { 0x0D8C, 0x0033 }, { 0x7B3E, 0x0231 } }, {} },
    { "0d8c:0033:1", { { 0x0D8C, 0x0033 } }, {} }, // split at the first ':' only
    { ":0033", {}, { "" } },
    { "0d8c:", {}, { "" } },
    { "zz:0033", {}, { "zz" } },
    { "0d8c:zz", {}, { "zz" } },
    { "zz:yy", {}, { "zz", "yy" } },
    { "zz,0231", { { 0x7B3E, 0x0231 } }, { "zz" } },
    { "0231, 0d8c:0033", { { 0x7B3E, 0x0231 } }, { " 0d8c" } },
};

class ProductAudioIdsTest : public testing::TestWithParam<AudioIdsCase>
{
protected:
    LogCapture log;
};

TEST_P (ProductAudioIdsTest, KeepsCompleteIdsInOrderAndLogsEachBadPart)
{
    const auto& c = GetParam();
    Lines expectedLog;

    for (const auto part : c.badParts)
        expectedLog.push_back (hexError (part));

    // Both sides go through toText(), so a mismatch prints as readable ids and still depends on
    // their order.
    EXPECT_EQ (toText (audioIdsOf (c.text)), toText (c.ids));
    EXPECT_EQ (log.take(), expectedLog);
}

INSTANTIATE_TEST_SUITE_P (ProductAudioIds, ProductAudioIdsTest, testing::ValuesIn (kAudioIdsCases));

//==============================================================================
constexpr const char* sentroxHelpPath = "/hc/en-us/categories/42319144713613";
constexpr const char* tovikHelpPath = "/hc/en-us/categories/tovik";

// The expected values are spelled out here instead of being taken from the records, so a changed
// record fails until its row is changed too.
struct RecordCase
{
    const char* label;
    // A function and not a reference, so the record is fetched when the test runs and can be asked
    // for again to compare addresses.
    const ProductConfig& (*record)();
    const char* name;
    const char* dfuDeviceId;
    const char* cdcPids;
    const char* slug;
    // Only the path, since the host is a build setting that is added when the test compares the
    // URL.
    const char* helpPath;
    const char* dfuPids;
    const char* usbAudioIds;
    const char* fwFileName;
    const char* imagePrefix;
    // What usbAudioIds has to parse to. "0231" has no vendor and so becomes 7B3E:0231, while
    // "0d8c:0033" keeps the vendor it names.
    std::vector<UsbId> parsedAudioIds;
};

void PrintTo (const RecordCase& c, std::ostream* os)
{
    *os << c.label;
}

// clang-format off
const RecordCase kRecordCases[] = {
    // label        record                   name           dfuDeviceId  cdcPids      slug
    //   helpPath                            dfuPids      usbAudioIds  fwFileName            imagePrefix    parsed audio ids
    { "Default",    product::defaultProduct, "Sentrox",     "7b3e:0504", "0507,0506", "sentrox",
      "/hc/en-us/categories/sentrox-30",    "0502,0504", "",          "mcu-fw.bin",         "sentrox",     {} },
    { "Sentrox60",  product::sentrox60,      "Sentrox 60",  "7b3e:0502", "0506,0507", "sentrox-60",
      sentroxHelpPath,                      "0502,0504", "",          "mcu-fw.bin",         "sentrox",     {} },
    { "Sentrox30",  product::sentrox30,      "Sentrox 30",  "7b3e:0504", "0507,0506", "sentrox-30",
      sentroxHelpPath,                      "0502,0504", "",          "mcu-fw.bin",         "sentrox",     {} },
    { "TovikDuo",   product::tovikDuo,       "Tovik Duo",   "7b3e:0232", "",          "tovik-duo",
      tovikHelpPath,                        "0232",      "0231",      "tovik-duo-fw.bin",   "tovik_duo",   { { 0x7B3E, 0x0231 } } },
    { "TovikRim",   product::tovikRim,       "Tovik Rim",   "7b3e:0252", "",          "tovik-rim",
      tovikHelpPath,                        "0252",      "0251",      "tovik-rim-fw.bin",   "tovik_rim",   { { 0x7B3E, 0x0251 } } },
    { "TovikStage", product::tovikStage,     "Tovik Stage", "7b3e:0222", "",          "tovik-stage",
      tovikHelpPath,                        "0222",      "0d8c:0033", "tovik-stage-fw.bin", "tovik_stage", { { 0x0D8C, 0x0033 } } },
};
// clang-format on

class ProductRecordTest : public testing::TestWithParam<RecordCase>
{
};

TEST_P (ProductRecordTest, HoldsItsModelsValues)
{
    const auto& c = GetParam();
    const auto& record = c.record();

    EXPECT_EQ (record.name, c.name);
    EXPECT_EQ (record.dfuDeviceId, c.dfuDeviceId);
    EXPECT_EQ (record.cdcPids, c.cdcPids);
    EXPECT_EQ (record.slug, c.slug);
    EXPECT_EQ (record.helpUrl, std::string ("https://") + buildinfo::helpHost + c.helpPath);
    EXPECT_EQ (record.dfuPids, c.dfuPids);
    EXPECT_EQ (record.usbAudioIds, c.usbAudioIds);
    EXPECT_EQ (record.fwFileName, c.fwFileName);
    EXPECT_EQ (record.imagePrefix, c.imagePrefix);

    // The record's own list must parse without an error line, and an empty list must give no ids.
    LogCapture log;
    EXPECT_EQ (toText (record.parseUsbAudioIds()), toText (c.parsedAudioIds));
    EXPECT_EQ (log.take(), Lines {});
}

// GoogleTest allows only letters, digits and underscores in these names, and they must be unique.
// That is why label is used and not name, which has blanks.
INSTANTIATE_TEST_SUITE_P (ProductRecords, ProductRecordTest, testing::ValuesIn (kRecordCases),
                          [] (const auto& info) { return std::string (info.param.label); });

// The detected model is compared by address: each record is one object, the same on every call.
TEST (ProductRecords, AreSixDistinctObjects)
{
    std::set<const ProductConfig*> records;

    // The first pass collects the addresses. Two functions that share one object would leave the
    // set smaller than the table, which the size check at the end catches.
    for (const auto& c : kRecordCases)
        records.insert (&c.record());

    // The second pass calls each function again, and its address must already be in the set.
    for (const auto& c : kRecordCases)
        EXPECT_EQ (records.count (&c.record()), 1u) << c.label;

    EXPECT_EQ (records.size(), std::size (kRecordCases));
}

//==============================================================================
/** Detection is one-way in the product; the tests undo it so a one-process run stays order-free. */
class ProductCurrentTest : public testing::Test
{
protected:
    // exchange() saves the old model and clears it in one step, so each test starts with nothing
    // detected.
    void SetUp() override { previous = product::detectedProduct.exchange (nullptr); }
    void TearDown() override { product::detectedProduct.store (previous); }

private:
    // May be null, which means that nothing had been detected before the test.
    const ProductConfig* previous = nullptr;
};

TEST_F (ProductCurrentTest, IsTheDefaultUntilDetection)
{
    const auto& current = product::current();

    // Compares addresses, since a copy with equal values would not do for code that compares
    // models by pointer.
    EXPECT_EQ (&current, &product::defaultProduct());
    EXPECT_EQ (current.name, "Sentrox");
    EXPECT_EQ (current.slug, "sentrox");
    EXPECT_EQ (current.cdcPids, "0507,0506");
}

TEST_F (ProductCurrentTest, IsTheDetectedModel)
{
    for (const auto* model : { &product::sentrox60(), &product::sentrox30(), &product::tovikDuo(),
                               &product::tovikRim(), &product::tovikStage() })
    {
        SCOPED_TRACE (model->name);
        // Stored directly because detection keeps the first model it finds, and this loop has to
        // replace one model with the next.
        product::detectedProduct.store (model);
        EXPECT_EQ (&product::current(), model);
    }
}
} // namespace
