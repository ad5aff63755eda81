#include "IdentifiedBoard.h"
#include "Product.h"
#include "package/MissingFiles.h"
#include "wrapper/DfuWrapper.h"
#include "wrapper/EspWrapper.h"
#include "wrapper/FlashTool.h"
#include "wrapper/Subprocess.h"

#include "support/AppFolder.h"
#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::AppFolder;
using testsupport::FakeTool;
using testsupport::LogCapture;
using testsupport::VirtualClock;

namespace
{
using Lines = std::vector<std::string>;
using Record = const ProductConfig& (*) ();

/** The Sentrox family's way into update mode, for the model of that name. */
std::string sentroxProcedure (const std::string& name)
{
    return "power off the " + name +
           ", then power it on while holding the PAIR button on the rear panel until the Wi-Fi LED and "
           "Bluetooth LED blink white";
}

std::string notDetectedFor (const std::string& name)
{
    return "The device was not detected. Use a known-good USB data cable connected directly to the computer "
           "(avoid USB hubs or docks), restart the device and re-enter update mode (" +
           sentroxProcedure (name) + "), then try again.";
}

const std::string notDetected = notDetectedFor ("Sentrox 30");

constexpr const char* dfuSuccess = "printf 'File downloaded successfully'";
// One verified hash is accepted here although four images are written, because the "Leaving..."
// line is present. Output in the style of version 5 has no such line and needs four hashes, as the
// Write5 rows show.
constexpr const char* espSuccess =
    "printf 'Hash of data verified.\\n\\nLeaving...\\nHard resetting via RTS pin...'";

/** Detection is one-way in the product; each test sets the model it needs and undoes it. */
class FlasherTest : public testing::Test
{
protected:
    // Runs even when an ASSERT has ended the test early, so neither the claimed board nor the
    // chosen product reaches the next test in the process.
    ~FlasherTest() override
    {
        product::forgetIdentifiedBoardForTests();
        product::detectedProduct = nullptr;
    }

    // A null record means that nothing was detected; the wrappers then work with the "sentrox"
    // images. The address is kept after the call, so a record has to return a reference to an
    // object that outlives the test.
    static void use (Record record) { product::detectedProduct = record != nullptr ? &record() : nullptr; }

    // The body is shell code, so a percent sign in a printf format is written twice. The file name
    // has to be the one the wrapper starts from the program folder.
    FakeTool dfuTool (const std::string& body) const { return FakeTool (app.path(), "dfu-util", body); }
    FakeTool espTool (const std::string& body) const { return FakeTool (app.path(), "esptool", body); }

    // Only joins the path and creates nothing. The file may hold a subfolder, as in
    // "ESP32bin/version.txt".
    std::string imagePath (const std::string& slug, const std::string& file) const
    {
        return (app.path() / "Images" / slug / file).string();
    }

    AppFolder app;
    LogCapture log;
};

//==============================================================================
struct DownloadCase
{
    const char* label;
    Record record; // nullptr: nothing detected
    // Passed to -d as it stands. The leading comma leaves the run-time identity empty, so dfu-util
    // matches only the identity that a device has in DFU mode.
    const char* deviceFilter;
    const char* slug;
    const char* fwFileName;
};

// Without this GoogleTest would print the raw bytes of the case, pointer values included, which
// says nothing about the row that failed.
void PrintTo (const DownloadCase& c, std::ostream* os)
{
    *os << c.label;
}

// clang-format off
const DownloadCase kDownloadCases[] = {
    { "Default",    nullptr,             ",7b3e:0504", "sentrox",     "mcu-fw.bin" },
    { "Sentrox60",  product::sentrox60,  ",7b3e:0502", "sentrox-60",  "mcu-fw.bin" },
    { "TovikStage", product::tovikStage, ",7b3e:0222", "tovik-stage", "tovik-stage-fw.bin" },
};
// clang-format on

class DfuDownloadTest : public FlasherTest, public testing::WithParamInterface<DownloadCase>
{
};

TEST_P (DfuDownloadTest, WritesTheProductsImageToItsDfuIdentity)
{
    const VirtualClock clock (20ms);
    const auto& c = GetParam();
    use (c.record);
    const auto tool = dfuTool (dfuSuccess);

    EXPECT_TRUE (dfu::updateFirmware ("1-3", {}, nullptr));
    // Each entry is one start of the tool with its full argument list. Comparing the whole list
    // also proves that a success is not followed by a second run.
    EXPECT_EQ (tool.runs(), (std::vector<Lines> { { tool.path().string(), "-d", c.deviceFilter, "-p", "1-3",
                                                    "-s", "0x90000000:leave:mass-erase:force", "-D",
                                                    imagePath (c.slug, c.fwFileName) } }));
}

// The label becomes part of the test's name, so it has to be unique in its table and hold only
// letters, digits and underscores. The same goes for the other tables with a label.
INSTANTIATE_TEST_SUITE_P (Dfu, DfuDownloadTest, testing::ValuesIn (kDownloadCases),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (FlasherTest, DfuReportsEachPercentageOnceInTheOrderTheyArrive)
{
    // Each percentage is let on only once the one before it has arrived.
    const VirtualClock clock (20ms);
    // The callback for 12 makes the list one long and lets step 1 go, upon which the tool prints
    // 50; that callback lets step 2 go, and the tool prints 100. Without these waits several
    // percentages could arrive in one piece, and the test would not show that each is reported as
    // it comes.
    const testsupport::Handshake steps (app.path());
    const auto tool = dfuTool ("printf 'Download\\t[==       ]  12%%'; " + steps.waitFor (1) +
                               "; printf '\\r[=====    ]  50%%'; " + steps.waitFor (2) +
                               "; printf '\\r[=========] 100%%\\nFile downloaded successfully'");
    std::vector<int> progress;

    EXPECT_TRUE (dfu::updateFirmware (
        "1-3",
        [&] (int percent)
        {
            progress.push_back (percent);
            steps.letOn (static_cast<int> (progress.size()));
        },
        nullptr));
    EXPECT_EQ (progress, (std::vector { 12, 50, 100 }));
}

TEST_F (FlasherTest, DfuSecondRunThatSucceedsLeavesTheErrorTextAlone)
{
    const VirtualClock clock (20ms);
    // The fake tool's $run counts its starts from 1. The first run prints an error and exits with
    // 74, the second one succeeds.
    const auto tool =
        dfuTool (R"(if [ "$run" = 1 ]; then printf 'dfu-util: Cannot open DFU device 7b3e:0504'; )"
                 R"(exit 74; fi; printf '100%%\nFile downloaded successfully')");
    std::vector<int> progress;
    std::string error = "untouched";

    EXPECT_TRUE (dfu::updateFirmware (
        "1-3", [&] (int percent) { progress.push_back (percent); }, &error));
    EXPECT_EQ (tool.runs().size(), 2u);
    // The first failure must not leave advice behind once the second run has succeeded. The
    // progress holds only 100, because the first run printed no percentage.
    EXPECT_EQ (error, "untouched");
    EXPECT_EQ (progress, std::vector { 100 });
}

// Said once, and not tried again: a tool that is not there will not be there half a second later.
TEST_F (FlasherTest, DfuWithoutAToolFailsWithNoAdvice)
{
    const VirtualClock clock (20ms);
    std::string error = "untouched";

    EXPECT_FALSE (dfu::updateFirmware (
        "1-3", [] (int) {}, &error));
    EXPECT_EQ (error, "");

    const auto tool = (app.path() / "dfu-util").string();
    const auto command = "[INFO ] " + testsupport::loggedPath (tool) + " -d ,7b3e:0504 -p 1-3 -s " +
                         "0x90000000:leave:mass-erase:force -D " +
                         testsupport::loggedPath (imagePath ("sentrox", "mcu-fw.bin"));
    EXPECT_EQ (log.take(), (Lines { command, "[WARN ] subprocess not started: " + tool + " is not there" }));
}

TEST_F (FlasherTest, DfuWithNeitherCallbackNorErrorTextLogsNoChunks)
{
    const VirtualClock clock (20ms);
    // The pause makes the output come in two pieces. With nobody to report to, they have to appear
    // in the log as one line.
    const auto tool = dfuTool ("printf 'Download 50%%'; sleep 0.2; printf ' File downloaded successfully'");

    EXPECT_TRUE (dfu::updateFirmware ("1-3", {}, nullptr));

    const auto lines = log.take();
    // An ASSERT, because the lines below index into the list. The line at index 0 is not checked
    // here.
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[1], "[INFO ] Download 50% File downloaded successfully");
    EXPECT_EQ (lines[2], "[INFO ] ====================");
}

// A tool that prints more than is kept still has its success text seen, in one run, run to its end.
TEST_F (FlasherTest, DfuSuccessTextPastTheKeptOutputCountsAtOnce)
{
    const VirtualClock clock (20ms);
    const auto finished = app.path() / "finished";
    // Prints 204800 equals signs before the success text, so a search of only the first part of
    // the output would miss it and start a second run. The file is created after that text, so its
    // existence proves that the tool was not stopped as soon as the text was seen.
    const auto tool =
        dfuTool ("head -c 204800 /dev/zero | tr '\\0' '='; echo 'File downloaded successfully'; : > " +
                 FakeTool::quoted (finished.string()));
    std::string error = "untouched";

    EXPECT_TRUE (dfu::updateFirmware (
        "1-3", [] (int) {}, &error));
    EXPECT_EQ (tool.runs().size(), 1u);
    EXPECT_TRUE (std::filesystem::exists (finished));
    EXPECT_EQ (error, "untouched");
}

//==============================================================================
struct ListingCase
{
    const char* label;
    Record record;
    const char* attached; // listed from the third run on
    const char* other;    // listed before: another model's DFU identity
};

void PrintTo (const ListingCase& c, std::ostream* os)
{
    *os << c.label;
}

// clang-format off
const ListingCase kListingCases[] = {
    { "Sentrox60Own",   product::sentrox60,  "7b3e:0502", "7b3e:0222" },
    { "Sentrox60Other", product::sentrox60,  "7b3e:0504", "7b3e:0232" },
    { "Default",        nullptr,             "7b3e:0502", "7b3e:0252" },
    { "TovikDuo",       product::tovikDuo,   "7b3e:0232", "7b3e:0502" },
};
// clang-format on

class DfuListingTest : public FlasherTest, public testing::WithParamInterface<ListingCase>
{
};

// A product may accept more than its own identity: Sentrox60 takes 0502 and also 0504, which is
// the download identity when nothing is detected, and with nothing detected 0502 is taken as well.
// The other identity in each row belongs to a device that must not end the wait.
TEST_P (DfuListingTest, WaitsUntilTheToolListsOneOfTheProductsDfuIdentities)
{
    const VirtualClock clock (20ms);
    const auto& c = GetParam();
    use (c.record);
    const auto listing = [] (const char* id) {
        return std::string ("Found DFU: [") + id + "] ver=0200, devnum=7, cfg=1, intf=0, path=\"1-2\", alt=0";
    };
    // Runs 1 and 2 list the other model, run 3 the awaited one, so exactly three listings are
    // expected. The text goes through '%s' within single quotes, so a listing must not hold a
    // single quote itself.
    const auto tool = dfuTool (R"(if [ "$run" -ge 3 ]; then printf '%s' ')" + listing (c.attached) +
                               R"('; else printf '%s' ')" + listing (c.other) + "'; fi");

    EXPECT_TRUE (dfu::waitForDevice());

    const Lines list { tool.path().string(), "-l" };
    EXPECT_EQ (tool.runs(), (std::vector<Lines> { list, list, list }));
}

INSTANTIATE_TEST_SUITE_P (Dfu, DfuListingTest, testing::ValuesIn (kListingCases),
                          [] (const auto& info) { return std::string (info.param.label); });

// Once the board is identified, a device of its identity elsewhere is not it: the wait goes on until the tool
// lists the identity at the board's place, on its port or on its internal hub.
TEST_F (FlasherTest, DfuWaitOnceIdentifiedTakesOnlyTheBoardsPlace)
{
    const VirtualClock clock (20ms);
    product::detectedProduct = nullptr;
    // Ties the product to the place of the board: port 1-3, with the board's own device at 1-3.1
    // behind the hub. An ASSERT, since without the claim the wait below would test something else.
    ASSERT_TRUE (
        product::claimBoard (product::sentrox60(), "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3.1"));
    const auto listing = [] (const char* path)
    {
        return std::string ("Found DFU: [7b3e:0502] ver=0200, devnum=7, cfg=1, intf=0, path=\"") + path +
               "\", alt=0, name=\"@External Flash\", serial=\"205E3A8E5748\"";
    };
    // Run 1 lists port 1-30, which begins with the text "1-3" but is another port. Run 2 lists
    // port 1-2. Run 3 lists 1-2 again and also 1-3.2, which sits on the hub at 1-3, so only this
    // run ends the wait and an unrelated first entry must not hide the match.
    const auto tool = dfuTool (R"(case $run in 1) printf '%s' ')" + listing ("1-30") +
                               R"(' ;; 2) printf '%s' ')" + listing ("1-2") + R"(' ;; *) printf '%s\n%s' ')" +
                               listing ("1-2") + "' '" + listing ("1-3.2") + "' ;; esac");

    EXPECT_TRUE (dfu::waitForDevice());
    EXPECT_EQ (tool.runs().size(), 3u);
}

// Without the tool nothing runs, so the count and the pauses are all that is left to see.
TEST_F (FlasherTest, DfuWaitGivesUpAfter361ListingsHalfASecondApart)
{
    const VirtualClock clock;

    EXPECT_FALSE (dfu::waitForDevice());

    const auto tool = (app.path() / "dfu-util").string();
    Lines expected;

    for (int listing = 0; listing < 361; ++listing)
        expected.insert (expected.end(), { "[INFO ] " + testsupport::loggedPath (tool) + " -l",
                                           "[WARN ] subprocess not started: " + tool + " is not there" });

    EXPECT_EQ (log.take(), expected);
    EXPECT_EQ (clock.slept(), 360 * 500ms);
}

//==============================================================================
struct VersionCase
{
    const char* content;
    const char* version;
};

// PrintToString shows line breaks as escapes, so rows that differ only in their line endings can
// be told apart.
void PrintTo (const VersionCase& c, std::ostream* os)
{
    *os << testing::PrintToString (std::string (c.content));
}

// clang-format off
const VersionCase kVersionCases[] = {
    { "1.4.2",                  "1.4.2" },
    { "1.4.2\n",                "1.4.2, " }, // a final line break leaves an empty last line
    { "1.4.2\nbuild 77\n",      "1.4.2, build 77, " },
    { "1.4.2\r\nbuild 77",      "1.4.2, build 77" },
    { "",                       "" },
};
// clang-format on

class VersionFileTest : public FlasherTest, public testing::WithParamInterface<VersionCase>
{
};

// Both flashers read a file of their own, the DFU one in the product's folder and the ESP one in
// its ESP32bin subfolder. Lines are joined with a comma and a space, so "1.4.2\nbuild 77\n" has
// three lines, the last one empty, and gives "1.4.2, build 77, ". A carriage return before the
// line break is dropped.
TEST_P (VersionFileTest, JoinsTheLinesOfEachFlashersVersionFile)
{
    use (product::sentrox60);
    const auto folder = app.images ("sentrox-60");
    std::filesystem::create_directories (folder / "ESP32bin");
    testsupport::writeFile (folder / "version.txt", GetParam().content);
    testsupport::writeFile (folder / "ESP32bin" / "version.txt", GetParam().content);

    // An empty file gives an empty text, which differs from the std::nullopt of a missing file.
    EXPECT_EQ (dfu::getVersionInfo(), GetParam().version);
    EXPECT_EQ (esp::getVersionInfo(), GetParam().version);
    EXPECT_EQ (log.take(), Lines {});
}

// No name function here: the contents hold characters that a test name cannot have, so the cases
// are numbered.
INSTANTIATE_TEST_SUITE_P (Flasher, VersionFileTest, testing::ValuesIn (kVersionCases));

// Nothing writes version files for this product, so both lookups fail. The log lines have to come
// in the order of the two calls.
TEST_F (FlasherTest, AMissingVersionFileIsLoggedWithItsPath)
{
    use (product::tovikRim);

    EXPECT_EQ (dfu::getVersionInfo(), std::nullopt);
    EXPECT_EQ (esp::getVersionInfo(), std::nullopt);
    EXPECT_EQ (
        log.take(),
        (Lines { "[WARN ] MCU version file not found: " + imagePath ("tovik-rim", "version.txt"),
                 "[WARN ] ESP version file not found: " + imagePath ("tovik-rim", "ESP32bin/version.txt") }));
}

//==============================================================================
struct EspWriteCase
{
    const char* label;
    Record record;
    std::string port;
    const char* slug;
};

void PrintTo (const EspWriteCase& c, std::ostream* os)
{
    *os << c.label;
}

const EspWriteCase kEspWriteCases[] = {
    { "DefaultWithPort", nullptr, "/dev/ttyACM2", "sentrox" },
    { "Sentrox60WithPort", product::sentrox60, "/dev/ttyACM1", "sentrox-60" },
    { "TovikRimWithPort", product::tovikRim, "/dev/ttyACM0", "tovik-rim" },
};

class EspWriteTest : public FlasherTest, public testing::WithParamInterface<EspWriteCase>
{
};

TEST_P (EspWriteTest, WritesTheFourImagesAtTheirOffsets)
{
    const VirtualClock clock (20ms);
    const auto& c = GetParam();
    use (c.record);
    const auto tool = espTool (espSuccess);

    EXPECT_TRUE (esp::updateFirmware (c.port, {}, nullptr));

    // The port goes before the command, and write_flash then takes pairs of an offset and a file.
    // The pairs have to stay together, since a swapped file would be written to another image's
    // place in flash.
    Lines expected { tool.path().string(), "--port", c.port };
    const auto image = [&] (const char* file)
    { return imagePath (c.slug, std::string ("ESP32bin/") + file); };
    // clang-format off
    expected.insert (expected.end(), {
        "--connect-attempts", "8", "-b", "460800", "--before", "default_reset", "--after", "hard_reset",
        "--chip", "esp32s3", "write_flash", "--flash_mode", "dio", "--flash_freq", "80m", "--flash_size", "4MB",
        "0x0",     image ("bootloader.bin"),
        "0x8000",  image ("partition-table.bin"),
        "0xd000",  image ("ota_data_initial.bin"),
        "0x10000", image ("esp32-fw.bin"),
    });
    // clang-format on
    EXPECT_EQ (tool.runs(), std::vector<Lines> { expected });
}

INSTANTIATE_TEST_SUITE_P (Esp, EspWriteTest, testing::ValuesIn (kEspWriteCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
/** What esptool printed, and whether that is a module that answers (the probe) or a good write. */
struct EspOutputCase
{
    const char* label;
    bool write; // false: the probe
    std::string output;
    // Also sets the expected number of runs: one for a good answer, two for a bad one.
    bool good;
};

void PrintTo (const EspOutputCase& c, std::ostream* os)
{
    *os << c.label;
}

// Output in the style of version 5 names the chip with "Connected to", where version 4 says "Chip
// is". The wrapper has to understand both.
const std::string connected5 = "esptool v5.1.0\nSerial port /dev/ttyACM1:\nConnecting...\n"
                               "Connected to ESP32-S3 on /dev/ttyACM1:\n"
                               "Chip type:          ESP32-S3 (QFN56) (revision v0.2)\n"
                               "MAC:                34:85:18:7a:10:2c\n\nStub flasher running.\n";

// Gives one block with one hash line for each image. A complete write has four images, so verified
// (3) stands for a write that stopped before the last one.
std::string verified (int images)
{
    std::string text;

    for (int i = 0; i < images; ++i)
        text += "Writing at 0x00010000 [==============================] 100.0% 65536/65536 bytes... \n"
                "Wrote 65536 bytes (21846 compressed) at 0x00010000 in 0.4 seconds (1294.2 kbit/s).\n"
                "Hash of data verified.\n";

    return text;
}

const std::string reset5 = "\nHard resetting via RTS pin...\n";

// clang-format off
const EspOutputCase kEspOutputCases[] = {
    { "Probe4",                     false, "esptool.py v4.7.0\nChip is ESP32-S3 (QFN56) (revision v0.2)\n", true },
    { "Probe5",                     false, connected5 + reset5,                                          true },
    { "Probe5OfAnotherChip",        false, "Connected to ESP32-C3 on /dev/ttyACM1:\n"
                                           "Chip type:          ESP32-C3 (QFN32) (revision v0.4)\n",       false },
    { "Write4",                     true,  "Chip is ESP32-S3\n" + verified (4) + "\nLeaving...\nHard resetting via RTS pin...\n", true },
    { "Write4WithoutLeaving",       true,  "Chip is ESP32-S3\n" + verified (4) + "Hard resetting via RTS pin...\n", false },
    { "Write5",                     true,  connected5 + verified (4) + reset5,                             true },
    // 5 resets the chip after a failed write too.
    { "Write5FailedOnTheLastImage", true,  connected5 + verified (3) + reset5 +
                                           "\nA fatal error occurred: MD5 of file does not match data in flash!\n", false },
    // Killed by its time limit, or gone without a word.
    { "Write5EndedAfterThreeImages", true, connected5 + verified (3),                                      false },
    { "Write5FailedAfterAll",       true,  connected5 + verified (4) + reset5 +
                                           "\nA fatal error occurred: The chip stopped responding.\n",      false },
    { "Write5PortGone",             true,  connected5 + verified (4) +
                                           "\nA serial exception error occurred: device disconnected\n",   false },
    { "Write5Cancelled",            true,  connected5 + verified (4) + "KeyboardInterrupt: Run cancelled by user.\n", false },
    { "Write5OfAnotherChip",        true,  "Connected to ESP32-C3 on /dev/ttyACM1:\n" + verified (4) + reset5, false },
};
// clang-format on

class EspOutputTest : public FlasherTest, public testing::WithParamInterface<EspOutputCase>
{
};

// The version 4 rows turn on the "Leaving..." line: four verified hashes without it are a failure.
// The version 5 rows need four hashes, the right chip and no error text after them, so
// Write5FailedAfterAll fails in spite of its four hashes and its reset line.
TEST_P (EspOutputTest, EitherVersionsOutputIsJudgedByWhatItSays)
{
    const VirtualClock clock (20ms);
    const auto& c = GetParam();
    use (product::sentrox30);
    // The output is quoted and printed through '%s', so its percent signs and backslashes arrive
    // unchanged. No row sets an exit code, so the text alone has to tell a failure.
    const auto tool = espTool ("printf '%s' " + FakeTool::quoted (c.output));

    const bool good =
        c.write ? esp::updateFirmware ("/dev/ttyACM1", {}, nullptr) : esp::isDevicePresent ("/dev/ttyACM1");
    EXPECT_EQ (good, c.good);
    EXPECT_EQ (tool.runs().size(), c.good ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P (Esp, EspOutputTest, testing::ValuesIn (kEspOutputCases),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (FlasherTest, EspProbeAsksForTheMacOnThePort)
{
    const VirtualClock clock (20ms);
    use (product::tovikStage);
    const auto tool = espTool ("printf 'Chip is ESP32-S3 (QFN56) (revision v0.2)\\nMAC: 34:85:18:00:00:01'");

    EXPECT_TRUE (esp::isDevicePresent ("/dev/ttyACM4"));
    // read_mac makes the tool talk to the chip without writing to its flash, so the probe can be
    // run before anything is decided.
    EXPECT_EQ (tool.runs(), (std::vector<Lines> { { tool.path().string(), "--port", "/dev/ttyACM4",
                                                    "--connect-attempts", "8", "read_mac" } }));
}

// The same check as Probe5OfAnotherChip, with the wording of version 4. A wrong chip is not taken
// as final at once but asked a second time.
TEST_F (FlasherTest, EspProbeOfAnotherChipAnswersNoAfterTwoRuns)
{
    const VirtualClock clock (20ms);
    use (product::sentrox60);
    const auto tool = espTool ("printf 'Chip is ESP32-C3 (QFN32) (revision v0.4)'");

    EXPECT_FALSE (esp::isDevicePresent ("/dev/ttyACM1"));
    EXPECT_EQ (tool.runs().size(), 2u);
}

// Without a port the tool would try every serial port of the computer, another board's among them: not for a
// Tovik either, whose module the tool could find by itself.
TEST_F (FlasherTest, EspWithoutAPortRunsNothingForAnyProduct)
{
    // This tool would report success, so a refusal below can only come from the wrapper itself.
    const auto tool = espTool (espSuccess);

    // The casts give the three elements one type, without which the list could not be deduced.
    for (const Record record :
         { Record (nullptr), Record (product::sentrox60), Record (product::tovikStage) })
    {
        use (record);
        std::string error = "untouched";

        EXPECT_FALSE (esp::isDevicePresent (std::nullopt));
        EXPECT_FALSE (esp::updateFirmware (
            std::nullopt, [] (int) {}, &error));
        // Left as it was, unlike the DFU case without a tool, where the text is cleared.
        EXPECT_EQ (error, "untouched");
        // Each pass expects just its own two lines, which relies on take() emptying the log.
        EXPECT_EQ (log.take(), (Lines { "[WARN ] ESP32 port not specified, treating as not present",
                                        "[ERROR] ESP32 port not specified, refusing to flash" }));
    }

    // Checked after the loop, so it covers the probe and the write of all three passes.
    EXPECT_EQ (tool.runs().size(), 0u);
}

// esptool 5 draws its progress with cursor codes into the pipe where TERM names a terminal it knows: every
// run of either tool asks for plain text, and keeps the rest of the environment.
TEST_F (FlasherTest, EveryToolRunAsksForPlainOutputAndKeepsTheRestOfTheEnvironment)
{
    const VirtualClock clock (20ms);
    use (product::sentrox30);
    const auto* term = std::getenv ("TERM");
    const std::optional<std::string> previousTerm =
        term != nullptr ? std::optional<std::string> (term) : std::nullopt;
    ::setenv ("TERM", "xterm-256color", 1);
    ::setenv ("SENTROX_TEST_KEPT", "kept", 1);
    const auto seen = app.path() / "environments";
    const auto record =
        "printf '%s %s %s\\n' \"${TERM-unset}\" \"${NO_COLOR-unset}\" \"${SENTROX_TEST_KEPT-unset}\" >> " +
        FakeTool::quoted (seen.string()) + "; ";
    const auto esp = espTool (record + "printf 'Chip is ESP32-S3 (QFN56)\\n'; " + espSuccess);
    const auto dfu = dfuTool (record + "printf 'Found DFU: [7b3e:0504]\\nFile downloaded successfully'");

    EXPECT_TRUE (esp::isDevicePresent ("/dev/ttyACM1"));
    EXPECT_TRUE (esp::updateFirmware ("/dev/ttyACM1", {}, nullptr));
    EXPECT_TRUE (dfu::waitForDevice());
    EXPECT_TRUE (dfu::updateFirmware ("1-3", {}, nullptr));
    EXPECT_EQ (testsupport::readFile (seen), "dumb 1 kept\ndumb 1 kept\ndumb 1 kept\ndumb 1 kept\n");

    ::unsetenv ("SENTROX_TEST_KEPT");

    if (previousTerm)
        ::setenv ("TERM", previousTerm->c_str(), 1);
    else
        ::unsetenv ("TERM");
}

//==============================================================================
const std::string busy =
    "Another program may be using the device. Close any other app that connects to it (for example the Tovik "
    "/ Marlo app), unplug and replug the USB cable, then try again. If it keeps happening, restart your "
    "computer and try once more.";

const std::string notInUpdateMode =
    "The device is not in update mode. Restart the device and re-enter update "
    "mode (" +
    sentroxProcedure ("Sentrox 30") + "), then try again.";

/** A write whose two runs both fail, and the advice that the failure text then holds. */
struct AdviceCase
{
    const char* label;
    const char* tool; // "dfu-util" or "esptool"
    // Used as a printf format within single quotes: "\\n" becomes a line break in the shell, a
    // percent sign would have to be doubled, and a single quote would end the text.
    const char* output;
    // Refers to one of the strings above, which outlive the copies that GoogleTest makes of the
    // row.
    const std::string& advice;
};

// Different messages may share one piece of advice: a refused USB access and a busy serial port
// both lead to the text about another program.
const AdviceCase kAdviceCases[] = {
    { "DfuNoDevice", "dfu-util", "dfu-util: No DFU capable USB device available\\n", notDetected },
    { "DfuAccessRefused", "dfu-util", "dfu-util: Cannot open DFU device: LIBUSB_ERROR_ACCESS\\n", busy },
    { "EspSilent", "esptool",
      "Connecting........\\nA fatal error occurred: Failed to connect to ESP32-S3: No serial data received.",
      notDetected },
    { "EspPortBusy", "esptool", "A fatal error occurred: Could not open /dev/ttyACM1, the port is busy",
      busy },
    { "EspWrongBootMode", "esptool", "A fatal error occurred: Wrong boot mode detected (0x13)!",
      notInUpdateMode },
};

class FlasherAdviceTest : public FlasherTest, public testing::WithParamInterface<AdviceCase>
{
};

TEST_P (FlasherAdviceTest, BothRunsFailedGiveTheAdviceForWhatTheToolPrinted)
{
    const auto& c = GetParam();
    const VirtualClock clock (20ms);
    use (product::sentrox30);
    // Both runs print the same text and exit with 2, so the advice does not depend on which of
    // them it is taken from.
    const FakeTool tool (app.path(), c.tool, std::string ("printf '") + c.output + "'; exit 2");
    std::string error;

    // The tool's name also picks the wrapper: a name other than "dfu-util" goes to the ESP one.
    const bool written = std::string (c.tool) == "dfu-util"
                             ? dfu::updateFirmware ("1-3", {}, &error)
                             : esp::updateFirmware ("/dev/ttyACM1", {}, &error);

    EXPECT_FALSE (written);
    EXPECT_EQ (tool.runs().size(), 2u);
    EXPECT_EQ (error, c.advice);
}

INSTANTIATE_TEST_SUITE_P (Flasher, FlasherAdviceTest, testing::ValuesIn (kAdviceCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// A user who installed esptool with pip has it on the PATH; one beside the program wins; a relative PATH
// entry (the working folder) and a file that cannot be run never count.
TEST_F (FlasherTest, EsptoolIsTakenBesideTheProgramElseFromThePath)
{
    const testsupport::TempFolder pip ("pip bin"), cwdFolder, plainFile;
    const auto onPath = FakeTool (pip.path(), "esptool", "printf 'Chip is ESP32-S3 (QFN56)'");
    const FakeTool inWorkingFolder (cwdFolder.path(), "esptool", "exit 0");
    testsupport::writeFile (plainFile.path() / "esptool", "#!/bin/sh\n");
    std::filesystem::permissions (plainFile.path() / "esptool", std::filesystem::perms (0644));
    const auto previousFolder = std::filesystem::current_path();
    std::filesystem::current_path (cwdFolder.path());

    {
        const testsupport::ScopedPath path (".:" + plainFile.path().string() + ":" + pip.path().string());
        EXPECT_EQ (flashtool::findEsptool(), juce::String (onPath.path().string()));

        const VirtualClock clock (20ms);
        EXPECT_TRUE (esp::isDevicePresent ("/dev/ttyACM1"));
        EXPECT_EQ (onPath.runs().size(), 1u);
        EXPECT_TRUE (inWorkingFolder.runs().empty());

        const auto beside = espTool ("exit 0");
        EXPECT_EQ (flashtool::findEsptool(), juce::String (beside.path().string()));
        std::filesystem::remove (beside.path());
    }

    {
        const testsupport::ScopedPath path (".:" + plainFile.path().string());
        EXPECT_EQ (flashtool::findEsptool(), std::nullopt);
    }

    std::filesystem::current_path (previousFolder);
}

/** A package with everything in it but one file, and what the failure screen then says. */
struct MissingCase
{
    const char* label;
    const char* missing; // relative to the program's folder
    bool forModule;      // found by the module stage's check, else by the main firmware's
    std::string detail;  // with @ for the program's folder
};

void PrintTo (const MissingCase& c, std::ostream* os)
{
    *os << c.label;
}

const MissingCase kMissingCases[] = {
    { "Esptool", "esptool", true,
      "esptool was not found: it is neither beside the updater (@/esptool) nor on the PATH. Install esptool "
      "(for "
      "example with pipx install esptool), or put it beside the updater, then try again." },
    { "ModuleImage", "Images/tovik-duo/ESP32bin/ota_data_initial.bin", true,
      "The firmware package of the Tovik Duo is incomplete: ota_data_initial.bin is not in "
      "@/Images/tovik-duo/ESP32bin. Reinstall the updater with its firmware package, then try again." },
    { "ModuleFolder", "Images/tovik-duo/ESP32bin", true,
      "The firmware package of the Tovik Duo is incomplete: bootloader.bin, partition-table.bin, "
      "ota_data_initial.bin, esp32-fw.bin, version.txt are not in @/Images/tovik-duo/ESP32bin. Reinstall the "
      "updater with its firmware package, then try again." },
    { "DfuUtil", "dfu-util", false,
      "dfu-util was not found beside the updater (@/dfu-util). Reinstall the updater, then try again." },
    { "MainImage", "Images/tovik-duo/tovik-duo-fw.bin", false,
      "The firmware package of the Tovik Duo is incomplete: tovik-duo-fw.bin is not in @/Images/tovik-duo. "
      "Reinstall the updater with its firmware package, then try again." },
    { "MainVersion", "Images/tovik-duo/version.txt", false,
      "The firmware package of the Tovik Duo is incomplete: version.txt is not in @/Images/tovik-duo. "
      "Reinstall the updater with its firmware package, then try again." },
};

class MissingFileTest : public FlasherTest, public testing::WithParamInterface<MissingCase>
{
};

TEST_P (MissingFileTest, TheCheckNamesTheFileAndWhereItWasLookedFor)
{
    const auto& c = GetParam();
    const testsupport::ScopedPath path ("/nonexistent");
    use (product::tovikDuo);
    const auto dfu = dfuTool ("exit 0");
    const auto esp = espTool ("exit 0");
    const auto folder = app.images ("tovik-duo");

    for (const auto* file : { "tovik-duo-fw.bin", "version.txt" })
        testsupport::writeFile (folder / file, "1.0.14");

    std::filesystem::create_directories (folder / "ESP32bin");

    for (const auto* file :
         { "bootloader.bin", "partition-table.bin", "ota_data_initial.bin", "esp32-fw.bin", "version.txt" })
        testsupport::writeFile (folder / "ESP32bin" / file, "x");

    EXPECT_EQ (package::missingForModule(), std::nullopt);
    EXPECT_EQ (package::missingForFirmware(), std::nullopt);
    EXPECT_TRUE (log.take().empty());

    std::filesystem::remove_all (app.path() / c.missing);
    auto detail = c.detail;

    for (auto at = detail.find ('@'); at != std::string::npos; at = detail.find ('@'))
        detail.replace (at, 1, app.path().string());

    EXPECT_EQ (package::missingForModule(), c.forModule ? std::optional (detail) : std::nullopt);
    EXPECT_EQ (package::missingForFirmware(), c.forModule ? std::nullopt : std::optional (detail));
    EXPECT_EQ (log.take(), (Lines { "[ERROR] " + detail }));
    EXPECT_TRUE (dfu.runs().empty());
    EXPECT_TRUE (esp.runs().empty());
}

INSTANTIATE_TEST_SUITE_P (Package, MissingFileTest, testing::ValuesIn (kMissingCases),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// The DFU tool that the bootstrap installs, with no device attached (no machine here has one).
class RealDfuUtilTest : public FlasherTest
{
protected:
    void SetUp() override
    {
        // The path comes from a macro that the build has to define.
        const std::filesystem::path installed (SENTROX_DFU_UTIL);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so a missing tool
        // is reported once and clearly.
        ASSERT_TRUE (std::filesystem::exists (installed))
            << "dfu-util is not installed; tools/bootstrap.sh installs it";
        // The wrapper starts the tool from the program folder, hence the link. Creating it throws
        // if the name is taken, so a test of this class must not make a fake dfu-util as well.
        std::filesystem::create_symlink (installed, app.path() / "dfu-util");
    }
};

TEST_F (RealDfuUtilTest, ListsNoDevice)
{
    const VirtualClock clock (20ms);

    const auto [exitCode, output] = executeCmdAndGetOutput ({ (app.path() / "dfu-util").string(), "-l" }, {});

    EXPECT_EQ (exitCode, 0);
    EXPECT_TRUE (output.startsWith ("dfu-util ")) << output;
    // Device lines begin with "Found DFU:", the form that the fake listings above imitate.
    EXPECT_FALSE (output.contains ("Found")) << output;
}

TEST_F (RealDfuUtilTest, DownloadWithoutADeviceIsNotDetected)
{
    const VirtualClock clock (20ms);
    testsupport::writeFile (app.images ("sentrox") / "mcu-fw.bin", std::string (1024, '\xff'));
    std::string error;

    EXPECT_FALSE (dfu::updateFirmware ("1-3", {}, &error));
    EXPECT_EQ (error, notDetectedFor ("Sentrox"));
    EXPECT_NE (log.text().find ("dfu-util: No DFU capable USB device available"), std::string::npos)
        << log.text();
}
} // namespace
