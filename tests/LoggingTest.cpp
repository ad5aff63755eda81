/*
 * Checks the logging library from the call of a level method to the bytes in a stream or file. A
 * Logger is built from a call site, the address of a channel name and a SinkList; it formats the
 * message and hands the record to the list, where each sink applies its own threshold and muting
 * before it writes. Most tests build a private list over a string stream and compare whole lines.
 * Those that go through logger() replace the process-wide list and therefore hold a restorer.
 * Fixed file names and line numbers come from the site functions at the end, which use #line.
 */
#include "vl/log/FileSink.h"
#include "vl/log/Level.h"
#include "vl/log/Logger.h"
#include "vl/log/SinkList.h"
#include "vl/log/StreamSink.h"

#include "support/Files.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <latch>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <source_location>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// The ends of the level type's range; as a threshold, lowest lets every level through.
constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
constexpr auto highest = std::numeric_limits<std::int32_t>::max();

// Call sites with chosen file names and lines. They are defined at the end of this file because #line
// renames everything after it.
std::source_location slashPathSite();
std::source_location backslashPathSite();
std::source_location backslashThenSlashSite();
std::source_location slashThenBackslashSite();
std::source_location bareNameSite();

// A default-constructed source_location has an empty file name, for which the layout prints
// {unknown} and no line number.
std::source_location noFileSite()
{
    return {};
}

// The stream is passed by reference and stays the caller's, so it must outlive any logging through
// the sink.
std::shared_ptr<vl::log::Sink> streamSink (std::ostream& stream, std::int32_t threshold)
{
    return std::make_shared<vl::log::StreamSink<std::ostream>> (stream, threshold);
}

//==============================================================================
struct LayoutCase
{
    // Also becomes the name of the generated test, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::int32_t level;
    // An empty name leaves out the whole <...> field.
    const char* channel;
    // Called when the test runs, as the sites are only declared at this point.
    std::source_location (*site)();
    const char* message;
    const char* expected;
};

constexpr const char* ackMessage = "DFU command sent but no valid ack received";

// Level names are padded to five characters, and a level outside the four known ones prints
// UNKNOWN. Channel names are centred in eleven characters with the odd space on the right: "Ab"
// leaves 9, split into 4 and 5, and "Port" leaves 7, split into 3 and 4. A name longer than eleven
// is printed whole.
const LayoutCase kLayoutCases[] = {
    { "Debug", vl::log::Debug, "", slashPathSite, ackMessage,
      "[DEBUG]{F:297} DFU command sent but no valid ack received\n" },
    { "Info", vl::log::Info, "", slashPathSite, ackMessage,
      "[INFO ]{F:297} DFU command sent but no valid ack received\n" },
    { "Warn", vl::log::Warn, "", slashPathSite, ackMessage,
      "[WARN ]{F:297} DFU command sent but no valid ack received\n" },
    { "Error", vl::log::Error, "", slashPathSite, ackMessage,
      "[ERROR]{F:297} DFU command sent but no valid ack received\n" },
    { "LevelAboveError", 4, "", slashPathSite, ackMessage,
      "[UNKNOWN]{F:297} DFU command sent but no valid ack received\n" },
    { "NegativeLevel", -1, "", slashPathSite, ackMessage,
      "[UNKNOWN]{F:297} DFU command sent but no valid ack received\n" },
    { "LowestLevel", lowest, "", slashPathSite, ackMessage,
      "[UNKNOWN]{F:297} DFU command sent but no valid ack received\n" },

    { "ChannelOf3Letters", vl::log::Info, "Dfu", slashPathSite, "m", "[INFO ]<    Dfu    >{F:297} m\n" },
    { "ChannelOf2LettersOddFill", vl::log::Info, "Ab", slashPathSite, "m",
      "[INFO ]<    Ab     >{F:297} m\n" },
    { "ChannelOf4LettersOddFill", vl::log::Info, "Port", slashPathSite, "m",
      "[INFO ]<   Port    >{F:297} m\n" },
    { "ChannelOf5LettersEvenFill", vl::log::Info, "Probe", slashPathSite, "m",
      "[INFO ]<   Probe   >{F:297} m\n" },
    { "ChannelOf11Letters", vl::log::Info, "Calibration", slashPathSite, "m",
      "[INFO ]<Calibration>{F:297} m\n" },
    { "ChannelOf12LettersNotCut", vl::log::Info, "Housekeeping", slashPathSite, "m",
      "[INFO ]<Housekeeping>{F:297} m\n" },
    { "ChannelWithUnknownLevel", 7, "Dfu", slashPathSite, "m", "[UNKNOWN]<    Dfu    >{F:297} m\n" },

    { "BackslashPath", vl::log::Warn, "", backslashPathSite, "m", "[WARN ]{DfuPort.cpp:41} m\n" },
    { "BackslashThenSlash", vl::log::Warn, "", backslashThenSlashSite, "m", "[WARN ]{Engine.cpp:7} m\n" },
    { "SlashThenBackslash", vl::log::Warn, "", slashThenBackslashSite, "m", "[WARN ]{Probe.cpp:8} m\n" },
    { "BareFileName", vl::log::Warn, "", bareNameSite, "m", "[WARN ]{Bare.cpp:1234} m\n" },
    { "NoFileName", vl::log::Error, "", noFileSite, "m", "[ERROR]{unknown} m\n" },
    { "NoFileNameWithChannel", vl::log::Error, "Dfu", noFileSite, "m", "[ERROR]<    Dfu    >{unknown} m\n" },

    { "EmptyMessage", vl::log::Info, "", slashPathSite, "", "[INFO ]{F:297} \n" },
    { "MessageKeptAsIs", vl::log::Info, "", slashPathSite, "  {} {0} 100% \\ \"q\"  \t",
      "[INFO ]{F:297}   {} {0} 100% \\ \"q\"  \t\n" },
};

// GoogleTest finds this by the type's namespace and prints the name in place of the raw bytes of
// the struct.
void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (LineLayout, WholeLineMatches)
{
    const auto& c = GetParam();
    const std::string channel = c.channel;
    std::ostringstream out;
    // The lowest threshold keeps the rows with negative levels from being filtered out.
    const vl::log::SinkList sinks ({ streamSink (out, lowest) });

    // The message is an argument, not the format string, so braces within it, as in
    // MessageKeptAsIs, come out unchanged.
    vl::log::Logger (c.site(), &channel, &sinks).log (c.level, "{}", c.message);

    EXPECT_EQ (out.str(), c.expected);
}

// The last part of each test's name is the row's name, so a single row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P (LogLayout, LineLayout, ::testing::ValuesIn (kLayoutCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (LogLayout, SitesCarryTheFileNamesTheTableExpects)
{
    // Guards the table above: the compiler must keep #line names verbatim, separators included.
    EXPECT_STREQ (slashPathSite().file_name(), "/home/dev/updater/Source/F");
    EXPECT_STREQ (backslashPathSite().file_name(), "C:\\dev\\updater\\Source\\DfuPort.cpp");
    EXPECT_STREQ (bareNameSite().file_name(), "Bare.cpp");
    EXPECT_STREQ (noFileSite().file_name(), "");
}

TEST (LogLayout, ArgumentsAreFormattedIntoTheMessage)
{
    std::ostringstream out;
    const vl::log::SinkList sinks ({ streamSink (out, vl::log::Debug) });
    const vl::log::Logger logger (slashPathSite(), &vl::log::defaultChannel(), &sinks);

    // The last two fields show that format specifications work: {:>4} turns "ok" into two spaces
    // and "ok", and {:03} turns 7 into 007.
    logger.info ("getEspPort: {} of {} ports, {:>4}|{:03}", 2, 3, "ok", 7);

    EXPECT_EQ (out.str(), "[INFO ]{F:297} getEspPort: 2 of 3 ports,   ok|007\n");
}

TEST (LogLayout, EachLevelMethodUsesItsLevel)
{
    std::ostringstream out;
    const vl::log::SinkList sinks ({ streamSink (out, vl::log::Debug) });
    const vl::log::Logger logger (slashPathSite(), &vl::log::defaultChannel(), &sinks);

    logger.debug ("d");
    logger.info ("i");
    logger.warn ("w");
    logger.error ("e");

    EXPECT_EQ (out.str(), "[DEBUG]{F:297} d\n"
                          "[INFO ]{F:297} i\n"
                          "[WARN ]{F:297} w\n"
                          "[ERROR]{F:297} e\n");
}

//==============================================================================
TEST (LogCallSite, LoggerCapturesTheLineAndFileOfEachCall)
{
    // setSinks changes a list shared by the whole process, while the sink set here writes to a
    // local stream. Later tests must not log into it.
    const testsupport::ProcessSinksRestorer restorer;
    std::ostringstream out;
    vl::log::setSinks ({ streamSink (out, vl::log::Debug) });

    // The comma expression logs first and then yields __LINE__. Both must stay on one source line,
    // or the expected number would differ from the one the logger captured.
    const auto firstLine = (vl::log::logger().info ("first {}", 1), __LINE__);
    const auto secondLine = (vl::log::logger().error ("second"), __LINE__);

    EXPECT_EQ (out.str(), "[INFO ]{LoggingTest.cpp:" + std::to_string (firstLine) + "} first 1\n" +
                              "[ERROR]{LoggingTest.cpp:" + std::to_string (secondLine) + "} second\n");
}

//==============================================================================
struct ThresholdCase
{
    // A record is written when its level is equal to the threshold or above it.
    std::int32_t threshold;
    std::int32_t level;
    bool written;
};

// Negative values catch an unsigned comparison; the extremes catch overflow in it.
const ThresholdCase kThresholdCases[] = {
    { vl::log::Info, vl::log::Debug, false },
    { vl::log::Info, vl::log::Info, true },
    { vl::log::Info, vl::log::Error, true },
    { vl::log::Error, vl::log::Warn, false },
    { vl::log::Error, 4, true },
    { vl::log::Debug, -1, false },
    { -1, vl::log::Debug, true },
    { -1, -1, true },
    { -5, -6, false },
    { lowest, lowest, true },
    { vl::log::Debug, highest, true },
    { highest, highest - 1, false },
    { highest, highest, true },
    { lowest + 1, lowest, false },
};

// The comparison must be signed: with threshold Debug, which is 0, a level of -1 is dropped,
// whereas an unsigned comparison would take -1 for a huge value and write it.
TEST (LogThreshold, RecordIsWrittenWhenItsLevelReachesTheThreshold)
{
    for (const auto& c : kThresholdCases)
    {
        SCOPED_TRACE (::testing::Message() << "threshold " << c.threshold << ", level " << c.level);
        std::ostringstream out;
        const vl::log::SinkList sinks ({ streamSink (out, c.threshold) });

        vl::log::Logger (noFileSite(), &vl::log::defaultChannel(), &sinks).log (c.level, "m");

        // Even an empty message yields a line with level and site, so an empty stream means that
        // nothing was written.
        EXPECT_EQ (! out.str().empty(), c.written) << out.str();
    }
}

/** Notes which sink got which message, so the order of visits shows. */
class TaggingSink final : public vl::log::Sink
{
public:
    // All sinks of a test append to the same journal, held by reference, so it must outlive them.
    TaggingSink (std::int32_t threshold, char sinkTag, std::string& sharedJournal)
        : Sink (threshold), tag (sinkTag), journal (sharedJournal)
    {
    }

    // Does no filtering of its own: a record below the threshold must be stopped before it gets
    // here, or its tag would show in the journal.
    void write (const vl::log::Record&, std::string_view message) override
    {
        journal += tag;
        journal += message;
        journal += ' ';
    }

private:
    const char tag;
    std::string& journal;
};

TEST (LogDispatch, SinksAreVisitedInListOrderAndSkippedBelowTheirThreshold)
{
    std::string journal;
    const vl::log::SinkList sinks ({ std::make_shared<TaggingSink> (vl::log::Debug, 'a', journal),
                                     std::make_shared<TaggingSink> (vl::log::Error, 'b', journal),
                                     std::make_shared<TaggingSink> (vl::log::Info, 'c', journal),
                                     std::make_shared<TaggingSink> (vl::log::Debug, 'd', journal) });
    const vl::log::Logger logger (noFileSite(), &vl::log::defaultChannel(), &sinks);

    logger.debug ("0");
    logger.info ("1");
    logger.error ("3");

    // Debug reaches a and d, Info adds c, and Error reaches all four. Within each record the tags
    // follow the list order, not the order of the thresholds.
    EXPECT_EQ (journal, "a0 d0 a1 c1 d1 a3 b3 c3 d3 ");
}

TEST (LogDispatch, MutingGoesByTheAddressOfTheChannelName)
{
    const std::string dfu = "Dfu";
    // A separate string object, so its address differs from that of dfu although the text is
    // equal.
    const std::string otherDfu = "Dfu"; // same text, another channel
    std::ostringstream muting, plain;
    const auto mutingSink = streamSink (muting, vl::log::Debug);
    const vl::log::SinkList sinks ({ mutingSink, streamSink (plain, vl::log::Debug) });
    const auto both = "[INFO ]<    Dfu    >{unknown} m\n";

    // Muting belongs to the one sink it is called on; the plain sink next to it still gets every
    // line.
    mutingSink->mute (&dfu);
    vl::log::Logger (noFileSite(), &dfu, &sinks).info ("m");
    EXPECT_EQ (muting.str(), "");
    EXPECT_EQ (plain.str(), both);

    vl::log::Logger (noFileSite(), &otherDfu, &sinks).info ("m");
    EXPECT_EQ (muting.str(), both);

    mutingSink->unmute (&dfu);
    vl::log::Logger (noFileSite(), &dfu, &sinks).info ("m");
    // The muting sink has missed the first of three records and does not catch up on it after
    // unmute.
    EXPECT_EQ (muting.str(), std::string (both) + both);
    EXPECT_EQ (plain.str(), std::string (both) + both + both);
}

TEST (LogDispatch, MutingTheDefaultChannelSilencesLoggerLines)
{
    const testsupport::ProcessSinksRestorer restorer;
    std::ostringstream out;
    const auto sink = streamSink (out, vl::log::Debug);
    vl::log::setSinks ({ sink });
    // Has the same empty text as the default channel but another address, so muting the default
    // channel must leave it alone.
    const std::string alsoEmpty; // an unnamed channel that is not the default one

    sink->mute (&vl::log::defaultChannel());
    vl::log::logger().error ("muted");
    vl::log::Logger (noFileSite(), &alsoEmpty, &vl::log::processSinkList()).error ("kept");

    EXPECT_EQ (out.str(), "[ERROR]{unknown} kept\n");
}

//==============================================================================
/** Keeps every chunk the stream hands over, or refuses them all. */
class ChunkBuffer final : public std::streambuf
{
public:
    explicit ChunkBuffer (bool acceptOutput) : accept (acceptOutput) {}

    // One entry for each call from the stream, so a line sent in pieces would show up as several
    // entries.
    std::vector<std::string> chunks;
    // Counts the flushes that reach the buffer.
    int syncs = 0;

protected:
    // Records the text even when it refuses it, so a test can count the attempts. Returning 0
    // reports that nothing was taken, which makes the stream set its badbit.
    std::streamsize xsputn (const char* data, std::streamsize size) override
    {
        chunks.emplace_back (data, static_cast<std::size_t> (size));
        return accept ? size : 0;
    }

    // The buffer has no put area, so characters put singly arrive here and would each become a
    // chunk of their own. Returning eof reports failure.
    int_type overflow (int_type ch) override
    {
        if (! accept || traits_type::eq_int_type (ch, traits_type::eof()))
            return traits_type::eof();

        chunks.emplace_back (1, traits_type::to_char_type (ch));
        return ch;
    }

    int sync() override
    {
        ++syncs;
        return 0;
    }

private:
    const bool accept;
};

TEST (LogStreamSink, EachLineIsOneWriteAndTheStreamIsNotFlushed)
{
    ChunkBuffer buffer (true);
    std::ostream stream (&buffer);
    const vl::log::SinkList sinks ({ streamSink (stream, vl::log::Debug) });
    const vl::log::Logger logger (slashPathSite(), &vl::log::defaultChannel(), &sinks);

    logger.info ("one");
    // A long line must also go out in one call, its line feed included.
    logger.warn ("two {}", std::string (300, 'x'));

    EXPECT_EQ (buffer.chunks,
               (std::vector<std::string> { "[INFO ]{F:297} one\n",
                                           "[WARN ]{F:297} two " + std::string (300, 'x') + "\n" }));
    EXPECT_EQ (buffer.syncs, 0);
}

TEST (LogStreamSink, OwnedStreamGetsTheLines)
{
    auto owned = std::make_unique<std::ostringstream>();
    // Taken before the move. The stream then belongs to the sink, so this pointer is good for as
    // long as the sink list lives.
    const auto* stream = owned.get();
    const vl::log::SinkList sinks (
        { std::make_shared<vl::log::StreamSink<std::ostream>> (std::move (owned), vl::log::Info) });
    const vl::log::Logger logger (bareNameSite(), &vl::log::defaultChannel(), &sinks);

    logger.debug ("below");
    logger.info ("a");
    logger.error ("b");

    EXPECT_EQ (stream->str(), "[INFO ]{Bare.cpp:1234} a\n[ERROR]{Bare.cpp:1234} b\n");
}

TEST (LogStreamSink, FailedStreamIsSkippedUntilCleared)
{
    std::ostringstream out;
    const vl::log::SinkList sinks ({ streamSink (out, vl::log::Debug) });
    const vl::log::Logger logger (noFileSite(), &vl::log::defaultChannel(), &sinks);

    logger.info ("first");
    // The sink must neither write to a failed stream nor clear the error itself: both records
    // below are lost, and only clear() brings the output back.
    out.setstate (std::ios::failbit);
    logger.info ("lost");
    logger.info ("lost too");
    out.clear();
    logger.info ("third");

    EXPECT_EQ (out.str(), "[INFO ]{unknown} first\n[INFO ]{unknown} third\n");
}

TEST (LogStreamSink, StreamThatFailsOnWriteIsNotWrittenAgain)
{
    ChunkBuffer refusing (false);
    std::ostream stream (&refusing);
    std::ostringstream other;
    const vl::log::SinkList sinks (
        { streamSink (stream, vl::log::Debug), streamSink (other, vl::log::Debug) });
    const vl::log::Logger logger (noFileSite(), &vl::log::defaultChannel(), &sinks);

    logger.info ("refused");
    // The refused write has set badbit, on which the next step rests, so the test stops here
    // without it.
    ASSERT_TRUE (stream.bad());
    logger.info ("skipped");

    // A single chunk for two records shows that the second was never tried. The other sink has
    // both, so one failing sink does not hold up the rest.
    EXPECT_EQ (refusing.chunks, std::vector<std::string> { "[INFO ]{unknown} refused\n" });
    EXPECT_EQ (other.str(), "[INFO ]{unknown} refused\n[INFO ]{unknown} skipped\n");
}

TEST (LogStreamSink, StaticSinkWritesToTheCurrentStandardError)
{
    const testsupport::StderrCapture capture;
    // The stream is a template argument here, so the constructor takes nothing but the threshold.
    const vl::log::SinkList sinks (
        { std::make_shared<vl::log::StaticStreamSink<std::cerr>> (vl::log::Warn) });
    const vl::log::Logger logger (bareNameSite(), &vl::log::defaultChannel(), &sinks);

    logger.info ("below");
    logger.warn ("shown");

    EXPECT_EQ (capture.text(), "[WARN ]{Bare.cpp:1234} shown\n");
}

//==============================================================================
class LogFileSink : public ::testing::Test
{
protected:
    // Must stay ahead of file, whose initializer uses it: members are initialized in the order of
    // their declaration.
    testsupport::TempFolder temp;
    const fs::path file = temp.path() / "updater.log";
};

TEST_F (LogFileSink, AppendsAndReopensTheFileForEveryRecord)
{
    const vl::log::SinkList sinks ({ std::make_shared<vl::log::FileSink> (file, vl::log::Info) });
    const vl::log::Logger logger (bareNameSite(), &vl::log::defaultChannel(), &sinks);
    const auto line = [] (const char* message)
    { return "[INFO ]{Bare.cpp:1234} " + std::string (message) + "\n"; };

    // Each check reads the file while the sink is alive: every line must already be on disk.
    logger.info ("first");
    EXPECT_EQ (readFile (file), line ("first"));
    logger.info ("second");
    EXPECT_EQ (readFile (file), line ("first") + line ("second"));

    // A sink that kept its file open would go on writing to the removed file, and nothing would
    // appear under this path.
    fs::remove (file);
    logger.info ("third");
    EXPECT_EQ (readFile (file), line ("third"));

    const auto replacement = temp.path() / "replacement";
    writeFile (replacement, "other\n");
    // The path now leads to a different file. The next record must go there and after its text,
    // which fails both for a kept descriptor and for an open that truncates.
    fs::rename (replacement, file);
    logger.info ("fourth");
    EXPECT_EQ (readFile (file), "other\n" + line ("fourth"));
}

TEST_F (LogFileSink, UnwritableRecordIsDroppedSaidOnceAndTheNextOneTriesAgain)
{
    const auto missingFolder = temp.path() / "not-yet";
    const auto path = missingFolder / "updater.log";
    const vl::log::SinkList sinks ({ std::make_shared<vl::log::FileSink> (path, vl::log::Info) });
    const vl::log::Logger logger (bareNameSite(), &vl::log::defaultChannel(), &sinks);
    const testsupport::StderrCapture capture;

    logger.error ("dropped");
    logger.error ("dropped too");
    // The sink does not make missing folders; that is left to whoever sets it up.
    EXPECT_FALSE (fs::exists (missingFolder));
    // Two records failed but the notice stands there once.
    EXPECT_EQ (capture.text(), "Cannot write the log file " + path.string() +
                                   ": No such file or directory. Lines it cannot take are on standard error "
                                   "only.\n");

    fs::create_directory (missingFolder);
    // The same sink works again as soon as the folder exists, because the earlier failures do not
    // switch it off.
    logger.error ("kept");
    EXPECT_EQ (readFile (path), "[ERROR]{Bare.cpp:1234} kept\n");
}

// The file holds the board's serial number: its user's alone, whatever the umask lets through.
TEST_F (LogFileSink, MakesTheFileReadableByItsUserOnly)
{
    // With no umask the file gets exactly the mode the sink asks for. Sink and record both fall
    // within this stretch, so it does not matter which of them creates the file.
    const auto previousMask = ::umask (0);
    {
        const vl::log::SinkList sinks ({ std::make_shared<vl::log::FileSink> (file, vl::log::Info) });
        vl::log::Logger (bareNameSite(), &vl::log::defaultChannel(), &sinks).info ("serial 205E37A84B31");
    }
    ::umask (previousMask);

    // The word struct is needed because a function called stat exists as well.
    struct stat status
    {
    };
    ASSERT_EQ (::stat (file.c_str(), &status), 0);
    EXPECT_EQ (status.st_mode & 0777, 0600u);
}

// A disk that takes only part of a line (here the file-size limit, which the kernel enforces as a full disk:
// a short write, then an error) keeps none of it; once there is room again, lines are whole as before.
TEST_F (LogFileSink, AFullDiskNeverLeavesHalfALine)
{
    const vl::log::SinkList sinks ({ std::make_shared<vl::log::FileSink> (file, vl::log::Info) });
    const vl::log::Logger logger (bareNameSite(), &vl::log::defaultChannel(), &sinks);
    const testsupport::StderrCapture capture;
    logger.info ("first");
    const auto before = readFile (file);

    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with
    // "File too large", which the sink can handle.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit full = previous;
    // Only the soft limit is lowered, so it can be raised again without special rights. The first
    // line has 29 bytes, which puts the limit at 39.
    full.rlim_cur = before.size() + 10; // room for ten bytes of the next line
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &full), 0);

    // The kernel can take ten bytes of this line before it reports an error, and those ten must
    // not stay in the file.
    logger.info ("a line far longer than the ten bytes the disk has room for");
    logger.info ("and another");
    // Read now but compared only after the limit is lifted, since the limit holds for the whole
    // process and could also cut test output that goes to a file.
    const auto whenFull = readFile (file);

    ::setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (whenFull, before);
    EXPECT_EQ (capture.text(), "Cannot write the log file " + file.string() +
                                   ": File too large. Lines it cannot take are on standard error only.\n");

    // Shows that the file still ends at a line boundary and that the sink recovers by itself.
    logger.info ("after");
    EXPECT_EQ (readFile (file), before + "[INFO ]{Bare.cpp:1234} after\n");
}

//==============================================================================
/** Text of record k from thread t: its length varies from nothing to a few hundred characters. */
std::string concurrentMessage (int t, int k)
{
    return "t" + std::to_string (t) + " k" + std::to_string (k) + " " +
           std::string (static_cast<std::size_t> ((t * 37 + k * 53) % 300), char ('a' + k));
}

/** Logs from several threads at once and returns every line that must appear, with its count. */
std::map<std::string, int> logConcurrently (const vl::log::SinkList& sinks)
{
    // kinds must divide records evenly, as each kind is expected records / kinds = 20 times. That
    // makes 200 different lines and 4000 in all.
    constexpr int threads = 8, records = 500, kinds = 25;
    constexpr const char* levelFields[] = { "[DEBUG]", "[INFO ]", "[WARN ]", "[ERROR]" };
    std::map<std::string, int> expected;
    // Holds every worker until all eight have arrived, so that their writes overlap as much as
    // possible.
    std::latch start (threads);
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
    {
        // The expected lines are filled in by this thread alone; workers never touch the map.
        // Level and message follow the same formulas as in the worker below, and the two must be
        // changed together.
        for (int k = 0; k < kinds; ++k)
            expected[levelFields[(t + k) % 4] + std::string ("{Bare.cpp:1234} ") +
                     concurrentMessage (t, k)] += records / kinds;

        // t is captured by value because the loop goes on changing it. The references stay good
        // because all workers are joined before this function returns.
        workers.emplace_back (
            [&sinks, &start, t]
            {
                const vl::log::Logger logger (bareNameSite(), &vl::log::defaultChannel(), &sinks);
                start.arrive_and_wait();

                // i % kinds plays the part of k above. The levels run from 0 to 3, so the sinks
                // need a threshold of Debug or every Debug line would be missing.
                for (int i = 0; i < records; ++i)
                    logger.log ((t + i % kinds) % 4, "{}", concurrentMessage (t, i % kinds));
            });
    }

    for (auto& worker : workers)
        worker.join();

    return expected;
}

/** Checks that the text is made of whole expected lines, each as often as expected. */
void expectLines (const std::string& text, std::map<std::string, int> expected)
{
    ASSERT_FALSE (text.empty());
    // getline also accepts a last line without a line feed, so a cut-off end has to be caught
    // here.
    ASSERT_EQ (text.back(), '\n');

    int unexpected = 0;
    std::string firstUnexpected;
    std::istringstream lines (text);

    for (std::string line; std::getline (lines, line);)
    {
        const auto found = expected.find (line);

        // A count of 0 means that the line came more often than expected, which is as wrong as an
        // unknown line.
        if (found == expected.end() || found->second == 0)
        {
            // Only the first stray line is kept, so that thousands of broken lines do not flood
            // the report.
            if (unexpected++ == 0)
                firstUnexpected = line;
        }
        else
        {
            --found->second;
        }
    }

    EXPECT_EQ (unexpected, 0) << "first: " << firstUnexpected;

    // Whatever is left above zero was lost or torn apart on its way.
    for (const auto& [line, missing] : expected)
        EXPECT_EQ (missing, 0) << line;
}

TEST_F (LogFileSink, ConcurrentRecordsEachLandWholeOnTheirOwnLine)
{
    const vl::log::SinkList sinks ({ std::make_shared<vl::log::FileSink> (file, vl::log::Debug) });

    const auto expected = logConcurrently (sinks);

    // All workers have been joined by now, so the file is complete when it is read.
    expectLines (readFile (file), expected);
}

TEST (LogStreamSink, ConcurrentRecordsEachLandWholeOnTheirOwnLine)
{
    // A string stream does no locking, so whole lines here depend on the sink letting one writer
    // in at a time.
    std::ostringstream out;
    const vl::log::SinkList sinks ({ streamSink (out, vl::log::Debug) });

    const auto expected = logConcurrently (sinks);

    expectLines (out.str(), expected);
}
} // namespace

//==============================================================================
// Nothing but these sites may follow: each #line renames the rest of the file.
namespace
{
// #line sets the number of the line right after it, so nothing, not even a comment, may come
// between it and the return statement. Doubled backslashes in these names stand for single ones.
std::source_location slashThenBackslashSite()
{
#line 8 "/dev\\updater/Probe.cpp"
    return std::source_location::current();
}

// Mixes both separators: the file name starts after whichever comes last, here a backslash, so the
// layout prints Engine.cpp:7.
std::source_location backslashThenSlashSite()
{
#line 7 "C:\\dev/updater\\Engine.cpp"
    return std::source_location::current();
}

// A path with backslashes alone must be shortened on every platform, not just where they are the
// native separator.
std::source_location backslashPathSite()
{
#line 41 "C:\\dev\\updater\\Source\\DfuPort.cpp"
    return std::source_location::current();
}

// Has no separator at all, so the layout must print the name whole.
std::source_location bareNameSite()
{
#line 1234 "Bare.cpp"
    return std::source_location::current();
}

std::source_location slashPathSite()
{
#line 297 "/home/dev/updater/Source/F"
    return std::source_location::current();
}
} // namespace
