// The access-rule helper as root runs it: the real program, on a simulated computer whose udev rules
// directory and udevadm are a test folder and a stand-in (tools/simulator/SimPreload.c). Identities come
// from the hand-written model table, never from the product records the helper is built from.
#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/Models.h"

#include <fmt/format.h>
#include <grp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::FakeTool;
using testsupport::readFile;
using testsupport::writeFile;
using Lines = std::vector<std::string>;

namespace
{
constexpr int installed = 0, refused = 2, notWritten = 3, udevFailed = 4, busy = 5;

std::string ruleName (std::uint16_t pid)
{
    return fmt::format ("70-sentrox-firmware-updater-7b3e-{:04x}.rules", pid);
}

class AccessRuleHelperTest : public ::testing::Test
{
protected:
    AccessRuleHelperTest()
    {
        // Open to the unprivileged user of one case; only root may change any of it.
        fs::permissions (folder.path(), fs::perms (0755));
        fs::create_directory (rules);
        fs::copy_file (SENTROX_ACCESS_RULE_HELPER, helper);
    }

    struct Run
    {
        int exitCode = -1;
        std::string output;
    };

    /** What a caller leaves to the helper's process, set in it before the helper starts. */
    using Inheritance = void (*)();

    /** Starts the helper with these arguments (after a prefix such as a change of user), in an environment
        of nothing but the simulated computer, its output going to the file. */
    pid_t start (const Lines& arguments, const fs::path& outputFile, const Lines& prefix = {},
                 bool withUdevadm = true, Inheritance inherit = nullptr) const
    {
        Lines command = prefix;
        command.push_back (helper.string());
        command.insert (command.end(), arguments.begin(), arguments.end());
        Lines environment { "LD_PRELOAD=" SENTROX_USB_PRELOAD, "SIM_UDEV_RULES_DIR=" + rules.string(),
                            "PATH=/usr/bin:/bin" };

        if (withUdevadm)
            environment.push_back ("SIM_UDEVADM=" + udevadm.path().string());

        std::vector<char*> argv, envp;

        for (auto& text : command)
            argv.push_back (const_cast<char*> (text.c_str()));

        for (auto& text : environment)
            envp.push_back (const_cast<char*> (text.c_str()));

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        const int output = ::open (outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t child = output < 0 ? -1 : ::fork();

        if (child == 0)
        {
            ::dup2 (output, 1);
            ::dup2 (output, 2);

            if (inherit != nullptr)
                inherit();

            ::execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }

        if (output >= 0)
            ::close (output);

        return child;
    }

    /** The exit code of a started helper, once it has ended by itself; -1 when a signal ended it, or when
        it was still running after the limit (it is killed then). */
    static int exitCodeOf (pid_t child, std::chrono::seconds limit = std::chrono::seconds (60))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;

        while (child > 0 && ::waitpid (child, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() >= until)
            {
                ::kill (child, SIGKILL);
                ::waitpid (child, &status, 0);
                return -1;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return child > 0 && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    /** Runs the helper to its end. */
    Run run (const Lines& arguments, const Lines& prefix = {}, bool withUdevadm = true,
             Inheritance inherit = nullptr) const
    {
        const auto outputFile = folder.path() / "output";
        Run result;
        result.exitCode = exitCodeOf (start (arguments, outputFile, prefix, withUdevadm, inherit));
        result.output = readFile (outputFile);
        return result;
    }

    Lines rulesFolder() const
    {
        Lines names;

        for (const auto& entry : fs::directory_iterator (rules))
            names.push_back (entry.path().filename().string());

        std::sort (names.begin(), names.end());
        return names;
    }

    testsupport::TempFolder folder { "rule-helper" };
    const fs::path rules = folder.path() / "rules.d";
    // Where the simulated computer keeps the helper's lock (tools/simulator/SimPreload.c).
    const fs::path lock = folder.path() / "rules.d.lock";
    const fs::path helper = folder.path() / "sentrox-access-rule";
    const FakeTool udevadm { folder.path(), "udevadm", "exit 0" };
};

/** Whether this process may raise a hard resource limit (CAP_SYS_RESOURCE), as its children then may. */
bool mayLiftHardLimits()
{
    std::istringstream status (readFile ("/proc/self/status"));

    for (std::string line; std::getline (status, line);)
        if (line.starts_with ("CapEff:"))
            return (std::stoull (line.substr (7), nullptr, 16) >> 24 & 1) != 0;

    return false;
}

/** The cases that wait out the helper's bounded wait for its lock, in real time. */
using AccessRuleHelperSlowTest = AccessRuleHelperTest;
} // namespace

TEST_F (AccessRuleHelperTest, WritesTheRuleOfEveryModelsDfuDeviceAndTellsUdev)
{
    for (const auto* model : testsupport::allModels)
    {
        const auto pid = fmt::format ("{:04x}", model->dfuPid);
        const auto done = run ({ "7b3e", pid });
        EXPECT_EQ (done.exitCode, installed) << model->name << ": " << done.output;

        const auto file = rules / ruleName (model->dfuPid);
        EXPECT_EQ (fs::status (file).permissions(), fs::perms (0644)) << model->name;
        EXPECT_NE (readFile (file).find ("SUBSYSTEM==\"usb\", ATTR{idVendor}==\"7b3e\", ATTR{idProduct}==\"" +
                                         pid + "\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n"),
                   std::string::npos)
            << model->name;
        const auto tool = udevadm.path().string();
        EXPECT_EQ (udevadm.runs(),
                   (std::vector<Lines> { { tool, "control", "--reload-rules" },
                                         { tool, "trigger", "--action=change", "--subsystem-match=usb",
                                           "--attr-match=idVendor=7b3e", "--attr-match=idProduct=" + pid },
                                         { tool, "settle", "--timeout=10" } }))
            << model->name;
        fs::remove (fs::path (udevadm.path().string() + ".runs"));
    }

    // One rule a model, and no temporary file left.
    EXPECT_EQ (rulesFolder().size(), 5u);
}

TEST_F (AccessRuleHelperTest, RefusesAnythingButTwoIdsOfADfuDevice)
{
    std::vector<Lines> cases {
        { "7b3e", "0501" }, // the Sentrox 60's Bluetooth audio, a running device
        { "7b3e", "0506" }, // a control port
        { "303a", "1001" }, // the wireless module
        { "1d6b", "0002" }, // a root hub
        { "0d8c", "0033" }, // the Tovik Stage's audio, another maker's
        { "7b3e" },
        {},
        { "7b3e", "0504", "extra" },
        { "0x7b3e", "0504" },
        { "7b3e", "504" },
        { "7b3e", "05040" },
        { "7b3e", "+504" },
        { "7b3e", "0504 " },
        { "7b3e", "../0504" },
    };

    // Another maker's device that happens to have a DFU product ID of these models.
    for (const auto* vendor : { "303a", "0d8c", "7b3f", "0000" })
        for (const auto* model : testsupport::allModels)
            cases.push_back ({ vendor, fmt::format ("{:04x}", model->dfuPid) });

    for (const auto& arguments : cases)
    {
        const auto done = run (arguments);
        EXPECT_EQ (done.exitCode, refused) << ::testing::PrintToString (arguments) << ": " << done.output;
    }

    EXPECT_TRUE (rulesFolder().empty());
    EXPECT_TRUE (udevadm.runs().empty());
}

// Whatever stands at the rule's names or in place of the folder is not written through, and stays.
TEST_F (AccessRuleHelperTest, NeverWritesThroughWhatIsPlantedInItsWay)
{
    const auto rule = rules / ruleName (0x0504);
    const auto temporary = rules / ("." + ruleName (0x0504) + ".new");
    const auto target = folder.path() / "target";
    const auto realRules = folder.path() / "real-rules.d";

    const struct
    {
        const char* what;
        std::function<void()> plant;
        std::function<bool()> leftAlone;
    } cases[] = {
        { "a link at the temporary name", [&] { fs::create_symlink (target, temporary); },
          [&] { return fs::is_symlink (temporary) && ! fs::exists (rule); } },
        { "a link at the rule's name", [&] { fs::create_symlink (target, rule); },
          [&] { return fs::is_symlink (rule) && ! fs::exists (temporary); } },
        { "a folder at the rule's name", [&] { fs::create_directory (rule); },
          [&] { return fs::is_directory (rule) && fs::is_empty (rule); } },
        { "a link in place of the rules folder",
          [&]
          {
              fs::remove_all (rules);
              fs::create_directory (realRules);
              fs::create_directory_symlink (realRules, rules);
          },
          [&] { return fs::is_empty (realRules); } },
        { "no rules folder", [&] { fs::remove_all (rules); }, [&] { return ! fs::exists (rules); } },
    };

    for (const auto& c : cases)
    {
        fs::remove_all (rules);
        fs::remove_all (realRules);
        fs::create_directory (rules);
        writeFile (target, "the target\n");
        c.plant();

        const auto done = run ({ "7b3e", "0504" });
        EXPECT_EQ (done.exitCode, notWritten) << c.what << ": " << done.output;
        EXPECT_TRUE (done.output.starts_with ("sentrox-access-rule: ")) << c.what << ": " << done.output;
        EXPECT_EQ (readFile (target), "the target\n") << c.what;
        EXPECT_TRUE (c.leftAlone()) << c.what;
    }

    EXPECT_TRUE (udevadm.runs().empty());
}

// What an earlier run left, or an older rule, is replaced whole.
TEST_F (AccessRuleHelperTest, ReplacesAnOldRuleAndALeftoverOfItsOwn)
{
    writeFile (rules / ruleName (0x0222), "old rule\n");
    writeFile (rules / ("." + ruleName (0x0222) + ".new"), "half a rule");

    EXPECT_EQ (run ({ "7b3e", "0222" }).exitCode, installed);
    EXPECT_EQ (rulesFolder(), (Lines { ruleName (0x0222) }));
    EXPECT_TRUE (
        readFile (rules / ruleName (0x0222)).starts_with ("# Installed by the Sentrox Firmware Updater"));
}

TEST_F (AccessRuleHelperTest, ARulesFolderItMayNotWrite)
{
    // Root may write anywhere: the helper runs as an unprivileged user here, in front of root's folder.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change to another user";

    const auto done = run ({ "7b3e", "0504" },
                           { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" });
    EXPECT_EQ (done.exitCode, notWritten) << done.output;
    EXPECT_NE (done.output.find ("Permission denied"), std::string::npos) << done.output;
    EXPECT_TRUE (rulesFolder().empty());
    EXPECT_TRUE (udevadm.runs().empty());
}

TEST_F (AccessRuleHelperTest, UdevThatDoesNotTakeTheRule)
{
    const FakeTool failing { folder.path(), "udevadm", "[ \"$1\" != control ]" }; // in the fixture's place
    EXPECT_EQ (run ({ "7b3e", "0504" }).exitCode, udevFailed);
    EXPECT_EQ (failing.runs().size(), 1u);
    EXPECT_EQ (rulesFolder(), (Lines { ruleName (0x0504) })); // the rule stays for the next reload

    const auto without = run ({ "7b3e", "0502" }, {}, false);
    EXPECT_EQ (without.exitCode, udevFailed);
    EXPECT_NE (without.output.find ("udevadm not found"), std::string::npos) << without.output;
}

// What it refuses is quoted in its answer, which the program logs: a line break cannot split that line.
TEST_F (AccessRuleHelperTest, QuotesTheArgumentsItRefuses)
{
    const auto done = run ({ "7b3e\n[INFO ] installed", "05\"4" });
    EXPECT_EQ (done.exitCode, refused);
    EXPECT_EQ (done.output,
               "sentrox-access-rule: refused \"7b3e\\x0a[INFO ] installed\" \"05\\\"4\": not the DFU "
               "device of a supported model\n");
}

// Runs at once (another user's program, the command given for installing by hand) wait for each other:
// each one ends installed, and udev is never told to reload while a rule is half there.
TEST_F (AccessRuleHelperTest, RunsAtOnceEachInstallTheWholeRule)
{
    const auto rule = rules / ruleName (0x0504);
    const auto whole =
        std::string ("# Installed by the Sentrox Firmware Updater for its DFU device 7b3e:0504.");
    const auto torn = folder.path() / "torn";
    const FakeTool checking { folder.path(), "udevadm",
                              "[ \"$1\" = control ] || exit 0\n"
                              "head -n 1 " +
                                  FakeTool::quoted (rule.string()) + " | grep -qxF " +
                                  FakeTool::quoted (whole) + " || echo torn >> " +
                                  FakeTool::quoted (torn.string()) + "\nexit 0" };
    constexpr int rounds = 25, together = 4;

    for (int round = 0; round < rounds; ++round)
    {
        std::vector<pid_t> children;

        for (int i = 0; i < together; ++i)
            children.push_back (start ({ "7b3e", "0504" }, folder.path() / fmt::format ("output-{}", i)));

        for (int i = 0; i < together; ++i)
            EXPECT_EQ (exitCodeOf (children[static_cast<std::size_t> (i)]), installed)
                << "round " << round << ": " << readFile (folder.path() / fmt::format ("output-{}", i));
    }

    EXPECT_FALSE (fs::exists (torn)) << readFile (torn);
    EXPECT_EQ (rulesFolder(), (Lines { ruleName (0x0504) }));
    EXPECT_EQ (checking.runs().size(), static_cast<std::size_t> (3 * rounds * together));
}

// Any user may open the rules folder and lock it; the helper's own lock is root's alone, so no other user can
// keep the helper waiting.
TEST_F (AccessRuleHelperTest, NoOtherUserCanHoldItsLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change to another user";

    ASSERT_EQ (run ({ "7b3e", "0502" }).exitCode, installed); // the lock's file is there now

    int report[2], release[2];
    ASSERT_EQ (::pipe (report), 0);
    ASSERT_EQ (::pipe (release), 0);
    const pid_t other = ::fork();

    if (other == 0)
    {
        // As nobody: lock whatever can be opened, then hold it until the test lets go.
        ::close (report[0]);
        ::close (release[1]);
        char held[2] = { 'n', 'n' };

        if (::setgroups (0, nullptr) == 0 && ::setresgid (65534, 65534, 65534) == 0 &&
            ::setresuid (65534, 65534, 65534) == 0)
        {
            const int folderFd = ::open (rules.c_str(), O_RDONLY | O_DIRECTORY);
            const int lockFd = ::open (lock.c_str(), O_RDONLY);
            const int madeFd = ::open (lock.c_str(), O_WRONLY | O_CREAT, 0666);
            held[0] = folderFd >= 0 && ::flock (folderFd, LOCK_EX) == 0 ? 'y' : 'n';
            held[1] = (lockFd >= 0 && ::flock (lockFd, LOCK_EX) == 0) ||
                              (madeFd >= 0 && ::flock (madeFd, LOCK_EX) == 0)
                          ? 'y'
                          : 'n';
        }

        char ignored = 0;
        if (::write (report[1], held, 2) == 2)
            (void) ! ::read (release[0], &ignored, 1);
        _exit (0);
    }

    ::close (report[1]);
    ::close (release[0]);
    char held[2] = {};
    ASSERT_EQ (::read (report[0], held, 2), 2);
    EXPECT_EQ (held[0], 'y') << "the other user could not lock the rules folder, as any user can";
    EXPECT_EQ (held[1], 'n') << "the other user could open or make the helper's lock";

    const auto done = run ({ "7b3e", "0504" });
    ::close (release[1]);
    ::close (report[0]);
    ::waitpid (other, nullptr, 0);

    EXPECT_EQ (done.exitCode, installed) << done.output;
    EXPECT_EQ (rulesFolder(), (Lines { ruleName (0x0502), ruleName (0x0504) }));
    EXPECT_EQ (fs::status (lock).permissions(), fs::perms (0600));
}

// A run of another's (root's, from the command given for installing by hand) that keeps the lock: this one
// waits a bounded time, refuses and has ended, with nothing written then or later.
TEST_F (AccessRuleHelperSlowTest, ALockHeldTooLongEndsInARefusalWithNothingWritten)
{
    const int held = ::open (lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (held, 0);
    ASSERT_EQ (::flock (held, LOCK_EX), 0);

    const auto done = run ({ "7b3e", "0504" });
    EXPECT_EQ (done.exitCode, busy) << done.output;
    EXPECT_NE (done.output.find (
                   "another run of this helper still holds /run/sentrox-access-rule.lock: nothing written"),
               std::string::npos)
        << done.output;

    ::close (held);
    EXPECT_TRUE (rulesFolder().empty());
    EXPECT_TRUE (udevadm.runs().empty());
}

// What pkexec or sudo is started with reaches the helper: a file size limit of 0 (SIGXFSZ on the first
// write), an ignored SIGCHLD (udevadm's end never seen), every signal blocked, a umask that keeps everyone
// out of the new rule. A hard limit only a process with CAP_SYS_RESOURCE may lift: root on a desktop can, a
// container's root may not, and then the write fails whole, the run still ending by itself.
TEST_F (AccessRuleHelperTest, WritesWhateverLimitsAndSignalSettingsItInherits)
{
    static const auto inheritWithLimit = [] (rlim_t hard)
    {
        const struct rlimit limit
        {
            0, hard
        };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        ::umask (0777);
        ::signal (SIGXFSZ, SIG_DFL);
        ::signal (SIGCHLD, SIG_IGN);
        sigset_t all;
        sigfillset (&all);
        ::sigprocmask (SIG_BLOCK, &all, nullptr);
    };

    const struct
    {
        const char* what;
        Inheritance inherit;
        bool liftable;
    } cases[] = {
        { "a soft limit", [] { inheritWithLimit (RLIM_INFINITY); }, true },
        { "a hard limit", [] { inheritWithLimit (0); }, mayLiftHardLimits() },
    };

    for (const auto& c : cases)
    {
        fs::remove_all (rules);
        fs::create_directory (rules);
        fs::remove (fs::path (udevadm.path().string() + ".runs"));
        const auto done = run ({ "7b3e", "0252" }, {}, true, c.inherit);

        if (! c.liftable)
        {
            EXPECT_EQ (done.exitCode, notWritten) << c.what;
            EXPECT_TRUE (rulesFolder().empty()) << c.what;
            continue;
        }

        EXPECT_EQ (done.exitCode, installed) << c.what << ": " << done.output;
        EXPECT_EQ (rulesFolder(), (Lines { ruleName (0x0252) })) << c.what;
        const auto rule = rules / ruleName (0x0252);
        EXPECT_EQ (fs::status (rule).permissions(), fs::perms (0644)) << c.what;
        EXPECT_NE (
            readFile (rule).find ("SUBSYSTEM==\"usb\", ATTR{idVendor}==\"7b3e\", ATTR{idProduct}==\"0252\", "
                                  "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n"),
            std::string::npos)
            << c.what;
        EXPECT_EQ (udevadm.runs().size(), 3u) << c.what;
    }
}
