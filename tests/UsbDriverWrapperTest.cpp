#include "wrapper/UsbDriverWrapper.h"
#include "Product.h"
#include "ProductDetection.h"
#include "wrapper/DriverInstaller.h"

#include "simulator/UsbWorld.h"
#include "support/AppFolder.h"
#include "support/DetectedProduct.h"
#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>

using Lines = std::vector<std::string>;

namespace
{
constexpr std::uint16_t maker = 0x7B3E;
constexpr std::uint16_t dfuPids[] = { 0x0502, 0x0504 };

// Matches by prefix because many log lines end in a part that varies, such as a retry number. A
// prefix cut off before the number counts the line for all retries together.
long countStartingWith (const Lines& lines, const std::string& start)
{
    return std::count_if (lines.begin(), lines.end(), [&] (const auto& l) { return l.starts_with (start); });
}
} // namespace

TEST (UsbDriverWrapperTest, TovikAudioIdsPutTheMakersOwnFirst)
{
    // The vectors are compared element by element, so the order of the IDs is checked as well as
    // their presence.
    const std::vector<ProductConfig::UsbId> expected { { 0x7B3E, 0x0231 },
                                                       { 0x7B3E, 0x0251 },
                                                       { 0x0D8C, 0x0033 } };
    EXPECT_EQ (usb::allTovikAudioIds(), expected);
}

TEST (UsbDriverWrapperTest, PresenceByIdentityAndByVendor)
{
    sim::UsbWorld world;
    testsupport::LogCapture log;

    // An absent device is reported by the return value alone. The exact log at the end has just
    // two lines, one for each positive answer, so these two calls and the one with an empty PID
    // list must stay silent.
    EXPECT_FALSE (usb::anyDevicePresent (maker, dfuPids));
    EXPECT_FALSE (usb::anyDeviceWithVid (0x303A));

    world.sentrox30();
    world.dfuMode (2, 0x0504, false);
    EXPECT_TRUE (usb::anyDevicePresent (maker, dfuPids));
    EXPECT_TRUE (usb::anyDeviceWithVid (0x303A));
    EXPECT_FALSE (usb::anyDevicePresent (maker, {}));
    EXPECT_EQ (log.take(), (Lines { "[INFO ] USB device present (VID:7B3E PID:0504)",
                                    "[INFO ] USB device present (VID:303A PID:1001)" }));
}

// Given a board's place, what sits elsewhere is not looked at: a running Sentrox at 1-1, a drivable boot
// loader at 1-2, one without its driver at 1-3.
TEST (UsbDriverWrapperTest, GivenAPlaceOnlyWhatSitsThereCounts)
{
    sim::UsbWorld world;
    testsupport::LogCapture log;
    world.sentrox30 (1);
    world.dfuMode (2, 0x0504, true);
    world.dfuMode (3, 0x0504, false);

    EXPECT_FALSE (usb::anyDevicePresent (maker, dfuPids, "1-1"));
    EXPECT_FALSE (usb::hasWinUsbDriver (maker, 0x0504, "1-1"));
    EXPECT_TRUE (usb::anyDeviceWithVid (0x303A, "1-1"));

    EXPECT_TRUE (usb::anyDevicePresent (maker, dfuPids, "1-2"));
    EXPECT_TRUE (usb::hasWinUsbDriver (maker, 0x0504, "1-2"));
    EXPECT_FALSE (usb::anyDeviceWithVid (0x303A, "1-2"));
    EXPECT_FALSE (usb::hasWinUsbDriver (maker, 0x0504, "1-3"));

    // Anywhere, the one without its driver spoils the check.
    EXPECT_FALSE (usb::hasWinUsbDriver (maker, 0x0504));
}

TEST (UsbDriverWrapperTest, BluetoothAudioByListOrderButItsHubByPidOrder)
{
    sim::UsbWorld world;
    world.sentrox60 (1);
    const auto second = world.sentrox30 (2);
    testsupport::LogCapture log;

    // With two boards attached the two lookups choose differently. The PID lookup takes the board
    // listed first, 0x0501 at place 1, while the hub lookup settles on 0x0503 at place 2. Code
    // that combines both results must not assume that they describe the same board.
    EXPECT_EQ (usb::findBtAudioPid (maker), 0x0501);
    EXPECT_EQ (usb::getBtAudioHubId (maker), second.hub);
    EXPECT_EQ (usb::findBtAudioPid (0x303A), std::nullopt);
    EXPECT_EQ (log.take(), (Lines { "[INFO ] BT Audio device found (PID:0x0501)",
                                    "[INFO ] BT Audio anchor: PID=0x0503 parent=" + second.hub }));
}

TEST (UsbDriverWrapperTest, TheMakersTovikAudioWinsOverTheCMediaOne)
{
    sim::UsbWorld world;
    // The board that should lose is put at place 1, ahead of the other in the list, so a lookup
    // that simply took the first match would fail here.
    world.tovikStage (1);
    const auto rim = world.tovikRim (2);
    testsupport::LogCapture log;

    EXPECT_EQ (usb::findTovikAudioId(), std::make_pair (std::uint16_t (0x7B3E), std::uint16_t (0x0251)));
    EXPECT_EQ (usb::getTovikAudioHubId(), rim.hub);
    EXPECT_EQ (log.take(), (Lines { "[INFO ] Tovik USB Audio device found (7B3E:0251)",
                                    "[INFO ] Tovik Audio anchor: 7B3E:0251 parent=" + rim.hub }));
}

TEST (UsbDriverWrapperTest, NoAudioFunctionFindsNothingAndWarnsForHubs)
{
    sim::UsbWorld world;
    world.dfuMode (1, 0x0504, true);
    testsupport::LogCapture log;

    // Four lookups miss but two lines are logged: the find functions treat a miss as an ordinary
    // answer, and the hub functions warn about it.
    EXPECT_EQ (usb::findBtAudioPid (maker), std::nullopt);
    EXPECT_EQ (usb::findTovikAudioId(), std::nullopt);
    EXPECT_EQ (usb::getBtAudioHubId (maker), std::nullopt);
    EXPECT_EQ (usb::getTovikAudioHubId(), std::nullopt);
    EXPECT_EQ (log.take(),
               (Lines { "[WARN ] getBtAudioHubId: BT Audio device not found via PnP",
                        "[WARN ] getTovikAudioHubId: Tovik USB Audio device not found via PnP" }));
}

TEST (UsbDriverWrapperTest, WinUsbOnlyWhenEveryMatchingFunctionHasIt)
{
    // The result is true when at least one device matches and all the matches are drivable. The
    // empty row keeps "no device" from counting as "all are good", and the two mixed rows keep the
    // answer from depending on which device is listed first.
    const struct
    {
        const char* what;
        std::vector<bool> drivable; // DFU devices 0x0504 in list order
        bool expected;
    } cases[] = {
        { "no device", {}, false },
        { "one good", { true }, true },
        { "one without", { false }, false },
        { "first of two without", { false, true }, false },
        { "second of two without", { true, false }, false },
        { "two good", { true, true }, true },
    };

    for (const auto& c : cases)
    {
        // A new world for each row, so that devices of the row before cannot take part in the
        // answer.
        sim::UsbWorld world;
        world.dfuMode (1, 0x0502, false); // another identity never counts

        // Place 1 is taken by the 0x0502 device, so the row's devices start at place 2: { true,
        // false } puts a drivable one at 2 and a locked one at 3.
        for (std::size_t i = 0; i < c.drivable.size(); ++i)
            world.dfuMode (static_cast<int> (i) + 2, 0x0504, c.drivable[i]);

        EXPECT_EQ (usb::hasWinUsbDriver (maker, 0x0504), c.expected) << c.what;
    }
}

TEST (UsbDriverWrapperTest, PortUnderHubThroughParentOrGrandparent)
{
    sim::UsbWorld world;
    const auto first = world.sentrox30 (1);
    const auto second = world.sentrox30 (2);

    // The search climbs two levels at most. The control port's device sits directly on the board's
    // hub, so its second step reaches the root hub. The module's port is an interface one level
    // deeper: its second step ends at the board's hub, and the root hub is out of reach.
    EXPECT_TRUE (usb::isPortUnderHub (first.controlPort, first.hub)); // parent
    EXPECT_TRUE (usb::isPortUnderHub (second.espPort, second.hub));   // grandparent
    EXPECT_FALSE (usb::isPortUnderHub (second.espPort, first.hub));
    EXPECT_TRUE (usb::isPortUnderHub (first.controlPort, world.rootHub())); // the hub's hub
    EXPECT_FALSE (usb::isPortUnderHub (first.espPort, world.rootHub()));    // three levels up is too far
    EXPECT_FALSE (usb::isPortUnderHub ("/dev/ttyACM9", first.hub));
    // An empty hub ID must not match, although a parent lookup that fails also yields an empty
    // string.
    EXPECT_FALSE (usb::isPortUnderHub (first.controlPort, ""));
}

/** Installing on a simulated computer: the real helper beside the program, udev's rules directory and its
    tool the simulation's own (a stand-in), and, where a test says so, a desktop user who may not write the
    rules and a stand-in pkexec that asks for the rights. */
class DriverInstallTest : public ::testing::Test
{
protected:
    // Tests delete the helper, change its mode or give it away, so each one works on its own copy.
    // The members are initialized before this body runs, which is why their paths can be used
    // here. The udevadm path is only announced; a test that needs the tool creates it with
    // udevadm() or udevadmGranting().
    DriverInstallTest()
    {
        std::filesystem::copy_file (SENTROX_ACCESS_RULE_HELPER, helper);
        ::setenv ("SIM_UDEV_RULES_DIR", rules.path().c_str(), 1);
        ::setenv ("SIM_UDEVADM", udevadmFile().c_str(), 1);
    }

    ~DriverInstallTest() override
    {
        // Clears the variables that single tests set as well as the constructor's, so none of them
        // reaches the next test in this process. Unsetting a name that was never set does no harm.
        for (const auto* name : { "SIM_UDEV_RULES_DIR", "SIM_UDEVADM", "SIM_PKEXEC",
                                  "SIM_UDEV_RULES_READ_ONLY", "SIM_UDEV_SYSTEM_RULES_DIR" })
            ::unsetenv (name);

        // Undone from the last change to the first. If withoutRights ran twice, the second record
        // of SHELL would hold the test's own value, and only the reverse order ends with the value
        // the process started with.
        for (auto entry = desktopEnvironment.rbegin(); entry != desktopEnvironment.rend(); ++entry)
        {
            const auto& [name, value] = *entry;

            // No value means that the variable did not exist before. It is removed then, because
            // setting it to an empty string would leave a different environment behind.
            if (value)
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
    }

    /** The simulation's udevadm, which applies the rules it finds; with settings before it. */
    testsupport::FakeTool udevadm (const std::string& settings = {}) const
    {
        return { tools.path(), "udevadm", settings + "\n. " + standin ("udevadm") };
    }

    /** A udevadm whose trigger makes only this node appear, whatever the rules say. */
    testsupport::FakeTool udevadmGranting (const std::string& node) const
    {
        // Quoted because the path is pasted into shell text, where a space or a special character
        // would otherwise split or change it.
        const auto file = testsupport::FakeTool::quoted (world.nodeFile (node).string());
        // Only the trigger call creates the node, with its folder; the other calls do nothing.
        // Each call ends with 0, so the helper takes udev to be working even for a device whose
        // node never appears.
        return { tools.path(), "udevadm",
                 "[ \"$1\" = trigger ] && mkdir -p \"$(dirname " + file + ")\" && : > " + file + "\nexit 0" };
    }

    /** From here on this process may not write the rules; pkexec answers as given, or is missing. The
        desktop's environment holds what pkexec refuses a run for, if it were handed on. */
    std::optional<testsupport::FakeTool> withoutRights (const char* answer)
    {
        ::setenv ("SIM_UDEV_RULES_READ_ONLY", "1", 1);

        for (const auto& [name, value] : { std::pair { "SHELL", "/opt/not-in-etc-shells/zsh" },
                                           std::pair { "LC_ALL", "/usr/lib/locale/C.utf8" } })
        {
            // The old value is copied into a string before setenv runs, since the pointer from
            // getenv may no longer be valid once the variable is changed.
            const auto* previous = std::getenv (name);
            desktopEnvironment.emplace_back (name, previous != nullptr ? std::optional<std::string> (previous)
                                                                       : std::nullopt);
            ::setenv (name, value, 1);
        }

        // SIM_PKEXEC stays unset here, which is how a test stands for a computer without pkexec.
        // The write protection and the changed desktop variables are already in place.
        if (answer == nullptr)
            return std::nullopt;

        testsupport::FakeTool pkexec (tools.path(), "pkexec",
                                      std::string ("answer=") + answer + "\n. " + standin ("pkexec"));
        ::setenv ("SIM_PKEXEC", pkexec.path().c_str(), 1);
        // Handed back so that the test can count the prompts and read the arguments of each run.
        return pkexec;
    }

    // The name carries the vendor and product ID in lower-case hex, so this is the rule of
    // 7B3E:0504 alone. A test about another PID cannot use it to tell whether a rule was written.
    std::filesystem::path ruleFile() const
    {
        return rules.path() / "70-sentrox-firmware-updater-7b3e-0504.rules";
    }

    sim::UsbWorld world;
    testsupport::AppFolder app;
    // Must stay below app: members are initialized in the order of their declaration, and this
    // path is built from app's folder.
    const std::filesystem::path helper = app.path() / "sentrox-access-rule";
    testsupport::TempFolder rules { "rules.d" };
    testsupport::TempFolder tools { "tools" };
    // The helper runs in real time, while the runner's two-minute budget passes on this clock: its 240 polls
    // of 20 ms give one run of it about five real seconds, on a loaded machine under the sanitizers too.
    testsupport::VirtualClock clock { std::chrono::milliseconds (20) };
    testsupport::LogCapture log;

private:
    // The values that withoutRights replaced, in the order it replaced them, with nullopt for a
    // variable that was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> desktopEnvironment;

    std::filesystem::path udevadmFile() const { return tools.path() / "udevadm"; }

    // Gives the path already quoted for the shell, ready to stand behind a "." in a tool's text.
    static std::string standin (const char* name)
    {
        return testsupport::FakeTool::quoted ((std::filesystem::path (SENTROX_STANDINS_DIR) / name).string() +
                                              ".sh");
    }
};

TEST_F (DriverInstallTest, ADeviceThatAlreadyHasTheDriver)
{
    world.dfuMode (1, 0x0504, true);
    world.dfuMode (2, 0x0502, true);

    EXPECT_TRUE (usb::installDriverForAll (maker, dfuPids));
    EXPECT_EQ (log.take(), (Lines { "[INFO ] DFU device (PID:0504) can already be opened",
                                    "[INFO ] DFU device (PID:0502) can already be opened",
                                    "[INFO ] All matching DFU devices can already be opened" }));
    EXPECT_EQ (clock.slept().count(), 0);
}

// The boot loader at the board's place has its driver; the one elsewhere that lacks it is not the board's.
TEST_F (DriverInstallTest, ADeviceElsewhereIsLeftAlone)
{
    world.dfuMode (1, 0x0504, false);
    world.dfuMode (2, 0x0504, true);
    const auto tool = udevadm();

    EXPECT_TRUE (usb::installDriverForAll (maker, dfuPids, nullptr, "1-2"));
    EXPECT_TRUE (tool.runs().empty());
    EXPECT_EQ (log.take(), (Lines { "[INFO ] DFU device (PID:0504) can already be opened",
                                    "[INFO ] All matching DFU devices can already be opened" }));
}

// Root may write the rules: the helper runs without asking anybody.
TEST_F (DriverInstallTest, ADeviceThatGetsIt)
{
    world.dfuMode (1, 0x0504, false);
    const auto tool = udevadm();

    EXPECT_TRUE (usb::installDriverForAll (maker, dfuPids));

    const auto lines = log.take();
    EXPECT_EQ (lines.front(),
               "[INFO ] DFU device found (VID:7B3E PID:0504, retry 0), installing its access rule...");
    EXPECT_EQ (lines.back(), "[INFO ] Access rule installed successfully for PID:0504");
    EXPECT_EQ (countStartingWith (lines, "[INFO ] " + testsupport::loggedPath (helper) + " 7b3e 0504"), 1);
    EXPECT_TRUE (std::filesystem::is_regular_file (ruleFile()));
    EXPECT_FALSE (std::filesystem::exists (app.path() / "deviceDrv.inf")); // nothing reads it
    EXPECT_EQ (tool.runs(), (std::vector<Lines> { { tool.path().string(), "control", "--reload-rules" },
                                                  { tool.path().string(), "trigger", "--action=change",
                                                    "--subsystem-match=usb", "--attr-match=idVendor=7b3e",
                                                    "--attr-match=idProduct=0504" },
                                                  { tool.path().string(), "settle", "--timeout=10" } }));
    EXPECT_TRUE (usb::hasWinUsbDriver (maker, 0x0504));
}

namespace
{
struct RightsCase
{
    const char* label;
    const char* answer; // the authentication agent's, or none: no pkexec
    bool installed;
    // Empty for the accepted case, which returns before any reason is compared.
    std::string reason; // the error line's reason; the hand command follows it
};

class ElevationTest : public DriverInstallTest, public ::testing::WithParamInterface<RightsCase>
{
};
} // namespace

// A desktop user asks for the rights once; an answer other than yes ends the installation at once.
TEST_P (ElevationTest, OnePromptThenTheRuleOrE004AtOnce)
{
    const auto& c = GetParam();
    world.dfuMode (1, 0x0504, false);
    const auto tool = udevadm();
    const auto pkexec = withoutRights (c.answer);

    std::string given;
    EXPECT_EQ (usb::installDriverForAll (maker, dfuPids, &given), c.installed);

    const auto lines = log.take();
    EXPECT_EQ (pkexec ? pkexec->runs().size() : 0u, c.answer ? 1u : 0u);
    EXPECT_EQ (std::filesystem::exists (ruleFile()), c.installed);

    if (c.installed)
    {
        EXPECT_EQ (pkexec->runs()[0], (Lines { pkexec->path().string(), "--disable-internal-agent",
                                               helper.string(), "7b3e", "0504" }));
        EXPECT_EQ (lines.back(), "[INFO ] Access rule installed successfully for PID:0504");
        EXPECT_TRUE (usb::hasWinUsbDriver (maker, 0x0504));
        EXPECT_EQ (given, "");
        return;
    }

    // The failure screen's detail: the reason in one line, and the command that would work.
    EXPECT_EQ (given, "The device in update mode could not be made usable: " + c.reason +
                          ". To do it by hand, run "
                          "sudo '" +
                          helper.string() + "' 7b3e 0504 in a terminal, then press Retry.");
    EXPECT_EQ (given.find ('\n'), std::string::npos);
    EXPECT_TRUE (tool.runs().empty());
    EXPECT_EQ (countStartingWith (lines, "[INFO ] DFU device found (VID:7B3E PID:0504, retry "), 1);
    EXPECT_EQ (countStartingWith (lines, "[INFO ] No DFU device needing driver found"), 0);
    ASSERT_GE (lines.size(), 2u);
    EXPECT_EQ (lines[lines.size() - 2], "[ERROR] Cannot install the access rule for 7B3E:0504: " + c.reason +
                                            ". To install it by hand: sudo '" + helper.string() +
                                            "' 7b3e 0504");
    EXPECT_EQ (lines.back(), "[ERROR] Access rule installation failed for PID:0504");
}

// The labels become part of the test names, where GoogleTest accepts only letters, digits and
// underscores. NoPkexec has a null answer instead of a word, which makes withoutRights leave
// pkexec out.
INSTANTIATE_TEST_SUITE_P (
    Rights, ElevationTest,
    ::testing::Values (
        RightsCase { "Accepted", "accept", true, "" },
        RightsCase { "Declined", "decline", false, "the request for administrator rights was dismissed" },
        RightsCase { "NoAgent", "no-agent", false,
                     "no polkit authentication agent is running to ask for the password" },
        RightsCase { "NotAuthorized", "not-authorized", false,
                     "administrator rights were not granted: polkit does not authorize this user" },
        // pkexec's own terminal prompt aborts on the end of its input, as it did before it was told not to
        // ask there: never taken for a good end.
        RightsCase { "PromptAborted", "abort", false,
                     "pkexec or the helper ended by signal 5 (the request for administrator rights had no "
                     "answer in time, or the run was cut off)" },
        RightsCase {
            "NoPkexec", nullptr, false,
            "this user may not write /etc/udev/rules.d, and /usr/bin/pkexec (polkit) is not installed "
            "to ask for the rights" }),
    [] (const auto& info) { return std::string (info.param.label); });

// A helper that ended before writing anything, because another run kept its lock or the rights came too late
// (it waits tens of seconds for either, so a stand-in answers as it does here): E004 with that reason and
// the command for installing by hand, and no rule.
TEST_F (DriverInstallTest, AHelperThatWroteNothingInTimeIsReportedSo)
{
    namespace fs = std::filesystem;
    world.dfuMode (1, 0x0504, false);
    const auto pkexec = withoutRights ("accept");

    const struct
    {
        int exitCode;
        std::string reason;
    } cases[] = {
        { 5, "another run of the helper (another user's updater, or the command run by hand) kept it waiting "
             "too long, and it wrote nothing" },
        { 6,
          "the administrator rights were given too late for the rule to be written while the program still "
          "waited, and the helper wrote nothing" },
    };

    for (const auto& c : cases)
    {
        fs::remove (helper);
        fs::remove (app.path() / "sentrox-access-rule.runs");
        const testsupport::FakeTool standIn (app.path(), "sentrox-access-rule",
                                             "exit " + std::to_string (c.exitCode));

        EXPECT_EQ (usb::driver::install (usb::listDevices().at (0)), usb::driver::Outcome::failedForGood);
        const auto lines = log.take();
        EXPECT_EQ (countStartingWith (
                       lines, "[ERROR] Cannot install the access rule for 7B3E:0504: " + c.reason +
                                  ". To install it by hand: sudo '" + helper.string() + "' 7b3e 0504"),
                   1)
            << testing::PrintToString (lines);
        EXPECT_EQ (standIn.runs().size(), 1u);
    }

    EXPECT_FALSE (fs::exists (ruleFile()));
}

// A helper that someone else could replace is never run with the rights, nor one that is not there.
TEST_F (DriverInstallTest, AHelperOthersCouldReplaceIsNotRun)
{
    world.dfuMode (1, 0x0504, false);
    const auto pkexec = withoutRights ("accept");
    namespace fs = std::filesystem;

    const struct
    {
        const char* what;
        std::function<void()> spoil;
        std::string reason;
    } cases[] = {
        { "missing", [&] { fs::remove (helper); }, "the helper " + helper.string() + " is missing" },
        { "its folder open to all", [&] { fs::permissions (app.path(), fs::perms (0777)); },
          "the helper cannot be run with administrator rights: " + app.path().string() +
              " may be changed by other users (mode 777)" },
        { "itself group-writable", [&] { fs::permissions (helper, fs::perms (0775)); },
          "the helper cannot be run with administrator rights: " + helper.string() +
              " may be changed by other users (mode 775)" },
        { "another user's", // only root may give a file away
          ::geteuid() == 0
              ? std::function<void()> ([&] { ASSERT_EQ (::chown (helper.c_str(), 65534, 65534), 0); })
              : nullptr,
          "the helper cannot be run with administrator rights: " + helper.string() +
              " belongs to another user (uid 65534)" },
    };

    for (const auto& c : cases)
    {
        if (c.spoil == nullptr)
            continue;

        fs::remove (helper);
        fs::copy_file (SENTROX_ACCESS_RULE_HELPER, helper);
        fs::permissions (app.path(), fs::perms (0755));
        c.spoil();

        std::string given;
        EXPECT_FALSE (usb::installDriverForAll (maker, dfuPids, &given)) << c.what;
        const auto lines = log.take();
        ASSERT_GE (lines.size(), 2u) << c.what;
        EXPECT_EQ (lines[lines.size() - 2],
                   "[ERROR] Cannot install the access rule for 7B3E:0504: " + c.reason)
            << c.what;
        // No command would help: the screen says where the log is (none here, as no log is set up).
        EXPECT_EQ (given, "The device in update mode could not be made usable: " + c.reason + ".") << c.what;
    }

    EXPECT_TRUE (pkexec->runs().empty());
    EXPECT_FALSE (fs::exists (ruleFile()));
}

TEST_F (DriverInstallTest, AnEmptyPidListGivesUpAfterItsScans)
{
    // A device that needs the driver is attached, but with no PID to look for it cannot match, so
    // every scan comes back empty.
    world.dfuMode (1, 0x0504, false);

    EXPECT_FALSE (usb::installDriverForAll (maker, {}));

    const auto lines = log.take();
    // 180 scans write one line each, at index 0 to 179, and the closing error is at 180. With one
    // second of waiting per scan the virtual clock ends at 180 seconds.
    ASSERT_EQ (lines.size(), 181u);
    EXPECT_EQ (lines[0], "[INFO ] No DFU device needing driver found, retry 1/180");
    EXPECT_EQ (lines[179], "[INFO ] No DFU device needing driver found, retry 180/180");
    EXPECT_EQ (lines[180], "[ERROR] No DFU device (VID:7B3E) found needing driver after 180 retries");
    EXPECT_EQ (clock.slept(), std::chrono::seconds (180));
}

// udev may come back (its daemon restarted): with root's rights every scan tries again.
TEST_F (DriverInstallTest, UdevNotAnsweringIsTriedOnEveryScan)
{
    world.dfuMode (1, 0x0504, false);
    const auto tool = udevadm ("reload_fails=1");

    EXPECT_FALSE (usb::installDriverForAll (maker, dfuPids));

    const auto lines = log.take();
    EXPECT_EQ (countStartingWith (lines, "[INFO ] DFU device found (VID:7B3E PID:0504, retry "), 180);
    EXPECT_EQ (countStartingWith (lines, "[ERROR] Access rule helper failed (exit code 4)"), 180);
    // One run of udevadm per scan: once the reload has failed, the helper stops with exit code 4
    // and does not go on to trigger or settle.
    EXPECT_EQ (tool.runs().size(), 180u);
    // This message counts retries from 0, so the 180th scan is "retry 179". The message for a scan
    // that finds nothing counts from 1.
    EXPECT_EQ (countStartingWith (lines, "[INFO ] DFU device found (VID:7B3E PID:0504, retry 179), "), 1);
    EXPECT_EQ (lines.back(), "[ERROR] No DFU device (VID:7B3E) found needing driver after 180 retries");
}

TEST_F (DriverInstallTest, OneDeviceInstalledIsEnoughEvenAfterAnotherFailed)
{
    world.dfuMode (1, 0x0502, false); // udev never grants this one
    const auto good = world.dfuMode (2, 0x0504, false);
    const auto tool = udevadmGranting (good.dfuNode);

    EXPECT_TRUE (usb::installDriverForAll (maker, dfuPids));

    const auto lines = log.take();
    EXPECT_EQ (countStartingWith (lines, "[ERROR] Access rule installation failed for PID:0502"), 1);
    EXPECT_EQ (countStartingWith (lines, "[ERROR] USB device 7B3E:0502 still cannot be opened"), 1);
    EXPECT_EQ (lines.back(), "[INFO ] Access rule installed successfully for PID:0504");
}

namespace
{
// Pairs the function that plugs a board in with the one that returns its product record. Both are
// kept as pointers and called in the test, so no world is built while the parameters are being
// registered.
struct ModelBoard
{
    const char* name;
    sim::UsbWorld::Board (sim::UsbWorld::*build) (int);
    const ProductConfig& (*record)();
};

class DetectionInAWorldTest : public ::testing::TestWithParam<ModelBoard>
{
    // GoogleTest builds the fixture anew for each model, so this object is created before the test
    // body and destroyed after it.
    const testsupport::DetectionUndo undo;
};
} // namespace

// The sequence the callers run: the maker's Bluetooth audio first, then a Tovik audio id.
TEST_P (DetectionInAWorldTest, EachBoardIsTakenForItsModel)
{
    sim::UsbWorld world;
    (world.*GetParam().build) (1);

    // Both detections run for each model, as the result has to hold after the pair: the Tovik step
    // must not displace a Sentrox board found by the first, and the first must leave a Tovik board
    // for the second.
    product::detectFromAttachedBtAudio();
    product::detectFromAttachedTovikAudio();

    // Compares addresses, not contents, so each record function has to return the same object on
    // every call.
    EXPECT_EQ (product::detectedProduct.load(), &GetParam().record());
}

INSTANTIATE_TEST_SUITE_P (
    Models, DetectionInAWorldTest,
    ::testing::Values (ModelBoard { "Sentrox30", &sim::UsbWorld::sentrox30, &product::sentrox30 },
                       ModelBoard { "Sentrox60", &sim::UsbWorld::sentrox60, &product::sentrox60 },
                       ModelBoard { "TovikStage", &sim::UsbWorld::tovikStage, &product::tovikStage },
                       ModelBoard { "TovikDuo", &sim::UsbWorld::tovikDuo, &product::tovikDuo },
                       ModelBoard { "TovikRim", &sim::UsbWorld::tovikRim, &product::tovikRim }),
    [] (const auto& info) { return std::string (info.param.name); });

// What the helper reports decides whether another scan may help.
TEST_F (DriverInstallTest, EachInstallationFailureSaysWhy)
{
    world.dfuMode (1, 0x0504, false);
    // The record is read once and used for all rows. That works because no row manages to open the
    // device, so its state in the list stays as it was.
    const auto device = usb::listDevices().at (0);

    const struct
    {
        const char* what;
        bool linkAtTheRule; // planted where the rule goes
        const char* udevadmSettings;
        usb::driver::Outcome outcome;
        std::string expected; // the start of the last ERROR line
    } cases[] = {
        { "rule not written", true, "", usb::driver::Outcome::failedForGood,
          "[ERROR] Cannot install the access rule for 7B3E:0504: the helper could not install it (exit code "
          "3)" },
        { "udev not reloading", false, "reload_fails=1", usb::driver::Outcome::failed,
          "[ERROR] Access rule helper failed (exit code 4)" },
        { "access never granted", false, "SIM_UDEV_RULES_DIR=/nonexistent", usb::driver::Outcome::failed,
          "[ERROR] USB device 7B3E:0504 still cannot be opened after its access rule "
          "was installed" },
    };

    for (const auto& c : cases)
    {
        const auto tool = udevadm (c.udevadmSettings);
        // Clears what the row before left at this path. If it is the planted link, the link itself
        // is removed and not /dev/null, and the next row can have its rule written.
        std::filesystem::remove (ruleFile());

        if (c.linkAtTheRule)
            std::filesystem::create_symlink ("/dev/null", ruleFile());

        EXPECT_EQ (usb::driver::install (device), c.outcome) << c.what;

        auto lines = log.take();
        // Only the error lines are kept, since other lines may follow the error that the row is
        // about.
        lines.erase (std::remove_if (lines.begin(), lines.end(),
                                     [] (const auto& l) { return ! l.starts_with ("[ERROR]"); }),
                     lines.end());
        ASSERT_FALSE (lines.empty()) << c.what;
        EXPECT_TRUE (lines.back().starts_with (c.expected)) << c.what << ": " << lines.back();
    }
}

// The package's rule already gives every one of the maker's devices to the seat and the plugdev group: a
// device that still cannot be opened is this session's, which no rule mends. No password is asked for.
TEST_F (DriverInstallTest, WhereThePackagesRuleIsInForceNoPromptButAdvice)
{
    namespace fs = std::filesystem;
    world.dfuMode (1, 0x0504, false);
    const auto tool = udevadm();
    const auto pkexec = withoutRights ("decline");
    const testsupport::TempFolder system { "system-rules.d" };
    ::setenv ("SIM_UDEV_SYSTEM_RULES_DIR", system.path().c_str(), 1);
    const auto packaged = system.path() / "70-sentrox-firmware-updater.rules";
    const auto administrators = rules.path() / "70-sentrox-firmware-updater.rules";
    const std::string grant =
        "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"7b3e\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n";
    const std::string advice =
        "This computer lets only the user at its own screen and the members of the plugdev group open the "
        "device in update mode. Log in there, or join the group (sudo usermod -aG plugdev $USER) and log in "
        "again, then unplug and replug the device and press Retry.";

    const struct
    {
        const char* what;
        std::function<void()> place;
        bool inForce;
        std::string where; // the rule named in the log
    } cases[] = {
        { "the package's rule", [&] { testsupport::writeFile (packaged, "# the package's\n" + grant); }, true,
          "/usr/lib/udev/rules.d/70-sentrox-firmware-updater.rules" },
        { "an administrator's copy in /etc", [&] { testsupport::writeFile (administrators, grant); }, true,
          "/etc/udev/rules.d/70-sentrox-firmware-updater.rules" },
        { "masked in /etc",
          [&]
          {
              testsupport::writeFile (packaged, grant);
              fs::create_symlink ("/dev/null", administrators);
          },
          false, "" },
        { "a rule for the serial ports only",
          [&] {
              testsupport::writeFile (packaged,
                                      "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"7b3e\", TAG+=\"uaccess\"\n");
          },
          false, "" },
        { "commented out", [&] { testsupport::writeFile (packaged, "# " + grant); }, false, "" },
        { "no rule", [] {}, false, "" },
    };

    std::size_t prompts = 0;

    for (const auto& c : cases)
    {
        fs::remove (packaged);
        fs::remove (administrators);
        fs::remove (ruleFile());
        c.place();
        std::string given;

        EXPECT_FALSE (usb::installDriverForAll (maker, dfuPids, &given)) << c.what;

        const auto lines = log.take();
        prompts += c.inForce ? 0 : 1;
        EXPECT_EQ (pkexec->runs().size(), prompts) << c.what;

        if (! c.inForce)
        {
            // Asked, and declined.
            EXPECT_EQ (given,
                       "The device in update mode could not be made usable: the request for administrator "
                       "rights was dismissed. To do it by hand, run sudo '" +
                           helper.string() + "' 7b3e 0504 in a terminal, then press Retry.")
                << c.what;
            continue;
        }

        EXPECT_EQ (given, advice) << c.what;
        ASSERT_GE (lines.size(), 2u) << c.what;
        EXPECT_EQ (
            lines[lines.size() - 2],
            "[ERROR] Cannot make USB device 7B3E:0504 usable: " + c.where +
                " already gives it to the user at the seat and to the plugdev group, and this session is "
                "neither, which a rule of its own would not change. Log in at the computer's own screen, "
                "or join the group (sudo usermod -aG plugdev $USER) and log in again")
            << c.what;
        EXPECT_FALSE (fs::exists (ruleFile())) << c.what;
    }
}

// Rights refused for one device of a scan end the step without another prompt, also for a second device
// that needs the rule; but a device of the same scan that can already be opened is enough, before it in the
// list or after.
TEST_F (DriverInstallTest, RefusedRightsAreAskedForOnceAndStillLeaveADeviceThatCanBeOpened)
{
    const auto pkexec = withoutRights ("decline");

    const struct
    {
        const char* what;
        std::pair<std::uint16_t, bool> devices[2]; // DFU identity and whether it can be opened, in list order
        bool installed;
    } cases[] = {
        { "the one that can be opened after", { { 0x0502, false }, { 0x0504, true } }, true },
        { "the one that can be opened first", { { 0x0504, true }, { 0x0502, false } }, true },
        { "both needing the rule", { { 0x0502, false }, { 0x0504, false } }, false },
    };

    for (const auto& c : cases)
    {
        sim::UsbWorld scan;

        for (int port = 1; const auto& [pid, drivable] : c.devices)
            scan.dfuMode (port++, pid, drivable);

        const auto asked = pkexec->runs().size();

        EXPECT_EQ (usb::installDriverForAll (maker, dfuPids), c.installed) << c.what;
        EXPECT_EQ (pkexec->runs().size(), asked + 1) << c.what;

        const auto lines = log.take();
        EXPECT_EQ (lines.back(), c.installed ? "[INFO ] All matching DFU devices can already be opened"
                                             : "[ERROR] Access rule installation failed for PID:0502")
            << c.what;
        EXPECT_EQ (countStartingWith (lines, "[INFO ] DFU device found ("), 1) << c.what;
        EXPECT_EQ (countStartingWith (lines, "[INFO ] No DFU device needing driver found"), 0) << c.what;
    }
}
