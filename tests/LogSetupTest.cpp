#include "LogSetup.h"
#include "vl/log/Logger.h"
#include "vl/log/SinkList.h"

#include "support/Files.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

constexpr std::uintmax_t mebibyte = 1048576;

/** A log line as written from this file; the level field is given padded, e.g. "INFO ". */
std::string lineAt (const char* levelField, int line, const std::string& message)
{
    return "[" + std::string (levelField) + "]{LogSetupTest.cpp:" + std::to_string (line) + "} " + message +
           "\n";
}

/** A text as the file sink stores it: Windows' text mode writes each line feed as carriage return and line
    feed. */
std::string asStored (const std::string& text)
{
#if defined(_WIN32)
    std::string stored;

    for (const auto c : text)
        stored += c == '\n' ? std::string ("\r\n") : std::string (1, c);

    return stored;
#else
    return text;
#endif
}

/** Each test gets its own Documents root and a captured standard error, and leaves the built-in sinks
    and the real standard error behind. */
class LogSetup : public ::testing::Test
{
protected:
    ~LogSetup() override
    {
        // The sinks go first: the file sink must not outlive its folder, nor the stderr sink the capture.
        vl::log::setSinks (vl::log::defaultSinks());
    }

    std::string stderrText() const { return stderrCapture.text(); }
    void clearStderr() { stderrCapture.clear(); }

private:
    testsupport::TempFolder temp { "vl-logsetup-test" };
    testsupport::StderrCapture stderrCapture;

protected:
    const fs::path root = temp.path();
    const fs::path documents = root / "Documents";
    const fs::path folder = documents / "Vantorel";
    const fs::path logFile = folder / "sentrox-updater.log";
    const fs::path backupFile = folder / "sentrox-updater.log.bak";
};

TEST_F (LogSetup, BeforeSetUpOnlyErrorsReachStandardError)
{
    vl::log::logger().debug ("debug");
    vl::log::logger().info ("info");
    vl::log::logger().warn ("warn");
    const auto errorLine = (vl::log::logger().error ("error {}", 3), __LINE__);

    EXPECT_EQ (stderrText(), lineAt ("ERROR", errorLine, "error 3"));
}

TEST_F (LogSetup, CreatesTheFolderAndSendsInfoAndAboveToFileAndStandardError)
{
    const auto nested = root / "home" / "user" / "Documents"; // none of it exists yet

    ASSERT_TRUE (setupLoggingIn (nested));
    EXPECT_TRUE (fs::is_directory (nested / "Vantorel"));
    EXPECT_EQ (stderrText(), "");

    vl::log::logger().debug ("debug goes nowhere");
    const auto infoLine = (vl::log::logger().info ("info {}", 1), __LINE__);
    const auto warnLine = (vl::log::logger().warn ("warn {}", 2), __LINE__);
    const auto errorLine = (vl::log::logger().error ("error {}", 3), __LINE__);

    const auto expected = lineAt ("INFO ", infoLine, "info 1") + lineAt ("WARN ", warnLine, "warn 2") +
                          lineAt ("ERROR", errorLine, "error 3");
    EXPECT_EQ (readFile (nested / "Vantorel" / "sentrox-updater.log"), asStored (expected));
    EXPECT_EQ (stderrText(), expected);
}

TEST_F (LogSetup, ExistingFolderAndLogAreReused)
{
    fs::create_directories (folder);
    writeFile (logFile, "earlier run\n");
    EXPECT_EQ (whereTheLogIs(), "");

    ASSERT_TRUE (setupLoggingIn (documents));
    const auto line = (vl::log::logger().info ("this run"), __LINE__);

    EXPECT_EQ (readFile (logFile), "earlier run\n" + asStored (lineAt ("INFO ", line, "this run")));
    EXPECT_FALSE (fs::exists (backupFile));
    EXPECT_EQ (whereTheLogIs(), "The log has the details: " + logFile.string() + ".");
}

#if ! defined(_WIN32)
// A log and a backup that an earlier version left readable by all become their user's alone.
TEST_F (LogSetup, TheLogAndItsBackupAreMadeTheirUsersAlone)
{
    fs::create_directories (folder);
    writeFile (logFile, "earlier run\n");
    writeFile (backupFile, "older run\n");
    fs::permissions (logFile, fs::perms (0644));
    fs::permissions (backupFile, fs::perms (0644));

    ASSERT_TRUE (setupLoggingIn (documents));

    EXPECT_EQ (fs::status (logFile).permissions(), fs::perms (0600));
    EXPECT_EQ (fs::status (backupFile).permissions(), fs::perms (0600));
}
#endif

//==============================================================================
struct RotationCase
{
    const char* name;
    std::optional<std::uintmax_t> logSize; // no value: there is no log file yet
    bool backupExists;
    bool rotates;
};

const RotationCase kRotationCases[] = {
    { "NoLogFile", std::nullopt, false, false },
    { "NoLogFileKeepsBackup", std::nullopt, true, false },
    { "EmptyLogStays", 0, false, false },
    { "ExactlyOneMebibyteStays", mebibyte, false, false },
    { "ExactlyOneMebibyteKeepsBackup", mebibyte, true, false },
    { "OneByteOverBecomesTheBackup", mebibyte + 1, false, true },
    { "OneByteOverReplacesTheBackup", mebibyte + 1, true, true },
};

void PrintTo (const RotationCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogRotation : public LogSetup, public ::testing::WithParamInterface<RotationCase>
{
};

TEST_P (LogRotation, OversizedLogMovesToTheBackupAtSetUp)
{
    const auto& c = GetParam();
    const std::string previousBackup = "previous backup\n";
    std::string previousLog;
    fs::create_directories (folder);

    if (c.logSize)
    {
        // Varied content, so a moved file can be told from a rewritten one.
        for (std::uintmax_t i = 0; previousLog.size() < *c.logSize; ++i)
            previousLog += "old record " + std::to_string (i) + "\n";

        previousLog.resize (*c.logSize);
        writeFile (logFile, previousLog);
    }

    if (c.backupExists)
        writeFile (backupFile, previousBackup);

    ASSERT_TRUE (setupLoggingIn (documents));
    const auto line = (vl::log::logger().warn ("after set-up"), __LINE__);
    const auto newLine = asStored (lineAt ("WARN ", line, "after set-up"));

    // Megabyte texts are compared without EXPECT_EQ, which would print them whole.
    if (c.rotates)
    {
        EXPECT_EQ (fs::file_size (backupFile), *c.logSize);
        EXPECT_TRUE (readFile (backupFile) == previousLog) << "backup does not hold the old log";
        EXPECT_EQ (readFile (logFile), newLine);
    }
    else
    {
        const auto log = readFile (logFile);
        EXPECT_EQ (log.size(), previousLog.size() + newLine.size());
        EXPECT_TRUE (log == previousLog + newLine) << "old log not kept with the new record appended";

        if (c.backupExists)
            EXPECT_EQ (readFile (backupFile), previousBackup);
        else
            EXPECT_FALSE (fs::exists (backupFile));
    }
}

INSTANTIATE_TEST_SUITE_P (LogSetup, LogRotation, ::testing::ValuesIn (kRotationCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
enum class Obstacle
{
    documentsIsAFile,
    documentsIsASymlinkLoop, // the folder's existence cannot even be tested
    vantorelIsAFile,
};

struct BlockedCase
{
    const char* name;
    const char* documentsName;
    const char* quotedDocumentsName; // as it must appear between the quotes of the message
    Obstacle obstacle;
};

const BlockedCase kBlockedCases[] = {
    { "DocumentsIsAFile", "Documents", "Documents", Obstacle::documentsIsAFile },
    { "DocumentsIsASymlinkLoop", "Documents", "Documents", Obstacle::documentsIsASymlinkLoop },
    { "DoubleQuotesAreEscaped", "My \"Docs\"", "My \\\"Docs\\\"", Obstacle::documentsIsAFile },
    { "BackslashIsEscaped", "My\\Docs", "My\\\\Docs", Obstacle::documentsIsAFile },
    // A file where the folder should be leaves no folder to log into.
    { "VantorelIsAFile", "Documents", "Documents", Obstacle::vantorelIsAFile },
};

void PrintTo (const BlockedCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogSetupBlocked : public LogSetup, public ::testing::WithParamInterface<BlockedCase>
{
};

TEST_P (LogSetupBlocked, ReportsTheFolderAndKeepsTheDefaultSinks)
{
    const auto& c = GetParam();
    const auto blockedDocuments = root / c.documentsName;
#if defined(_WIN32)
    // No Windows name holds a double quote, a backslash parts a path there, and a symbolic link needs a
    // right that a user has not. A Windows root has backslashes, which the message escapes.
    if (std::string_view (c.documentsName).find_first_of ("\"\\") != std::string_view::npos ||
        c.obstacle == Obstacle::documentsIsASymlinkLoop)
        GTEST_SKIP() << "no such name or link on Windows";

    std::string rootText;

    for (const auto ch : root.string())
        rootText += ch == '\\' ? std::string ("\\\\") : std::string (1, ch);

    const std::string separator = "\\\\";
#else
    const auto rootText = root.string();
    ASSERT_EQ (rootText.find_first_of ("\"\\"), std::string::npos)
        << "the expected message assumes a plain root";
    const std::string separator = "/";
#endif

    switch (c.obstacle)
    {
        case Obstacle::documentsIsAFile: writeFile (blockedDocuments, "not a folder\n"); break;
        case Obstacle::documentsIsASymlinkLoop:
            fs::create_symlink (blockedDocuments, blockedDocuments);
            break;
        case Obstacle::vantorelIsAFile:
            fs::create_directories (blockedDocuments);
            writeFile (blockedDocuments / "Vantorel", "not a folder\n");
            break;
    }

    EXPECT_FALSE (setupLoggingIn (blockedDocuments));
    EXPECT_EQ (stderrText(), "Failed to create log directory: \"" + rootText + separator +
                                 c.quotedDocumentsName + separator + "Vantorel\"\n");

    clearStderr();
    vl::log::logger().info ("info is not shown");
    const auto errorLine = (vl::log::logger().error ("error is shown"), __LINE__);
    EXPECT_EQ (stderrText(), lineAt ("ERROR", errorLine, "error is shown"));
}

INSTANTIATE_TEST_SUITE_P (LogSetup, LogSetupBlocked, ::testing::ValuesIn (kBlockedCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
