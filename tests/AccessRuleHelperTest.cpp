// The access-rule helper as root runs it: the real program, on a simulated computer whose udev rules
// directory and udevadm are a test folder and a stand-in (tools/simulator/SimPreload.c). Identities come
// from the hand-written model table, never from the product records the helper is built from.
#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/Models.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::FakeTool;
using testsupport::readFile;
using testsupport::writeFile;
using Lines = std::vector<std::string>;

namespace
{
constexpr int installed = 0, refused = 2, notWritten = 3, udevFailed = 4;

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

    /** Starts the helper with these arguments (after a prefix such as a change of user), in an environment
        of nothing but the simulated computer, its output going to the file. */
    pid_t start (const Lines& arguments, const fs::path& outputFile, const Lines& prefix = {},
                 bool withUdevadm = true) const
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

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                          0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        pid_t child = 0;

        if (posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            child = -1;

        posix_spawn_file_actions_destroy (&actions);
        return child;
    }

    /** The exit code of a started helper, once it has ended; -1 when it did not end by itself. */
    static int exitCodeOf (pid_t child)
    {
        int status = 0;

        if (child <= 0 || ::waitpid (child, &status, 0) != child)
            return -1;

        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    /** Runs the helper to its end. */
    Run run (const Lines& arguments, const Lines& prefix = {}, bool withUdevadm = true) const
    {
        const auto outputFile = folder.path() / "output";
        Run result;
        result.exitCode = exitCodeOf (start (arguments, outputFile, prefix, withUdevadm));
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
    const fs::path helper = folder.path() / "sentrox-access-rule";
    const FakeTool udevadm { folder.path(), "udevadm", "exit 0" };
};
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
