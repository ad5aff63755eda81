/*
 * Checks the text that runlog writes at start and for the firmware package, by capturing the log
 * lines. The start line shows local time, so its test sets the process's time zone for each case
 * and turns the shown time back into UTC to hold it against the clock. The package test writes
 * version files into an application folder and removes one between two calls, so that both forms
 * of the line appear.
 */
#include "runlog/RunLog.h"
#include "Product.h"

#include "support/AppFolder.h"
#include "support/Files.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#if ! defined(_WIN32)
#include <sys/utsname.h>
#endif

namespace
{
/** Sets the time zone for as long as it lives. */
class TimeZone
{
public:
    explicit TimeZone (const char* zone)
    {
        // Copied before setenv, because the pointer from getenv may not outlive a change to the
        // variable. An unset TZ leaves previous empty, which the destructor answers with unsetenv
        // instead of restoring an empty value.
        if (const char* tz = std::getenv ("TZ"))
            previous = tz;

        ::setenv ("TZ", zone, 1);
        ::tzset();
    }

    ~TimeZone()
    {
        if (previous)
            ::setenv ("TZ", previous->c_str(), 1);
        else
            ::unsetenv ("TZ");

        ::tzset();
    }

private:
    std::optional<std::string> previous;
};

// The first line: the local date and time with its offset from UTC, the program, the system and its kernel.
TEST (RunLog, TheStartLineSaysWhenWhatAndWhere)
{
    struct ZoneCase
    {
        const char* zone; // POSIX form: the sign is the other way round
        const char* offset;
        int offsetMinutes;
    };

    // The half-hour zone covers the minutes of the offset: "XYZ-05:30" lies east of UTC, so 5 * 60
    // + 30 = 330. West gives a negative number, and UTC itself must still show a sign.
    for (const auto& c : { ZoneCase { "XYZ-05:30", "+05:30", 330 }, ZoneCase { "XYZ+03", "-03:00", -180 },
                           ZoneCase { "UTC0", "+00:00", 0 } })
    {
        SCOPED_TRACE (c.zone);
        // Lives to the end of the round, so an ASSERT that returns early still puts the old zone
        // back.
        const TimeZone zone (c.zone);
        testsupport::LogCapture log;
        const auto before = std::time (nullptr);
        runlog::logStart ("Sentrox Firmware Updater", "1.2.3.4");
        const auto lines = log.take();
        ASSERT_EQ (lines.size(), 1u);

        std::smatch match;
        // Groups 1 to 6 are the date and time, 7 is the offset and 8 is the rest of the line,
        // which names the system.
        const std::regex form (
            R"(\[INFO \] Sentrox Firmware Updater 1\.2\.3\.4 starting on (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) ([+-]\d\d:\d\d), (.+))");
        ASSERT_TRUE (std::regex_match (lines[0], match, form)) << lines[0];
        EXPECT_EQ (match[7], c.offset);

        // The local time shown is UTC moved by the offset, held against the C library's own UTC.
        std::tm shown {};
        // A tm counts years from 1900 and months from 0.
        shown.tm_year = std::stoi (match[1]) - 1900;
        shown.tm_mon = std::stoi (match[2]) - 1;
        shown.tm_mday = std::stoi (match[3]);
        shown.tm_hour = std::stoi (match[4]);
        shown.tm_min = std::stoi (match[5]);
        shown.tm_sec = std::stoi (match[6]);
        // timegm reads the local fields as if they were UTC, so the result is ahead by the offset.
        // For 12:00 at +05:30, taking off 330 * 60 = 19800 seconds gives 06:30 UTC.
        const auto asUtc = ::timegm (&shown) - c.offsetMinutes * 60;
        // The clock is read before the line is logged, so the two may differ by a tick.
        EXPECT_LE (std::abs (asUtc - before), 2) << lines[0];

#if ! defined(_WIN32)
        utsname kernel {};
        ASSERT_EQ (::uname (&kernel), 0);
        EXPECT_TRUE (match[8].str().ends_with (std::string (kernel.sysname) + " " + kernel.release))
            << lines[0];
#endif
    }
}

// Calls the logger twice on one folder, with the wireless module's version file deleted in
// between. The detected product is process-wide state and is cleared before the first assertion
// that can return early.
TEST (RunLog, ThePackageLineGivesBothVersionsOrSaysWhichIsMissing)
{
    const testsupport::AppFolder app;
    product::detectedProduct = &product::tovikRim();
    const auto folder = app.images ("tovik-rim");
    testsupport::writeFile (folder / "version.txt", "2.4.1");
    std::filesystem::create_directories (folder / "ESP32bin");
    testsupport::writeFile (folder / "ESP32bin" / "version.txt", "2.0.9");
    testsupport::LogCapture log;

    runlog::logPackageVersions();
    std::filesystem::remove (folder / "ESP32bin" / "version.txt");
    runlog::logPackageVersions();

    const auto lines = log.take();
    product::detectedProduct = nullptr;
    ASSERT_EQ (lines.size(), 3u);
    // The two calls leave three lines: the first package line is at 0 and the second at 2. The one
    // between them is not compared.
    EXPECT_EQ (lines[0],
               "[INFO ] Firmware package for the Tovik Rim: main firmware 2.4.1, wireless module 2.0.9");
    EXPECT_EQ (lines[2],
               "[INFO ] Firmware package for the Tovik Rim: main firmware 2.4.1, wireless module missing");
}
} // namespace
