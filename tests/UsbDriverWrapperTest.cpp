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

using Lines = std::vector<std::string>;

namespace
{
constexpr std::uint16_t maker = 0x7B3E;
constexpr std::uint16_t dfuPids[] = { 0x0502, 0x0504 };

long countStartingWith (const Lines& lines, const std::string& start)
{
    return std::count_if (lines.begin(), lines.end(), [&] (const auto& l) { return l.starts_with (start); });
}
} // namespace

TEST (UsbDriverWrapperTest, TovikAudioIdsPutTheMakersOwnFirst)
{
    const std::vector<ProductConfig::UsbId> expected { { 0x7B3E, 0x0231 },
                                                       { 0x7B3E, 0x0251 },
                                                       { 0x0D8C, 0x0033 } };
    EXPECT_EQ (usb::allTovikAudioIds(), expected);
}

TEST (UsbDriverWrapperTest, PresenceByIdentityAndByVendor)
{
    sim::UsbWorld world;
    testsupport::LogCapture log;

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

TEST (UsbDriverWrapperTest, BluetoothAudioByListOrderButItsHubByPidOrder)
{
    sim::UsbWorld world;
    world.sentrox60 (1);
    const auto second = world.sentrox30 (2);
    testsupport::LogCapture log;

    EXPECT_EQ (usb::findBtAudioPid (maker), 0x0501);
    EXPECT_EQ (usb::getBtAudioHubId (maker), second.hub);
    EXPECT_EQ (usb::findBtAudioPid (0x303A), std::nullopt);
    EXPECT_EQ (log.take(), (Lines { "[INFO ] BT Audio device found (PID:0x0501)",
                                    "[INFO ] BT Audio anchor: PID=0x0503 parent=" + second.hub }));
}

TEST (UsbDriverWrapperTest, TheMakersTovikAudioWinsOverTheCMediaOne)
{
    sim::UsbWorld world;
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
        sim::UsbWorld world;
        world.dfuMode (1, 0x0502, false); // another identity never counts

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

    EXPECT_TRUE (usb::isPortUnderHub (first.controlPort, first.hub)); // parent
    EXPECT_TRUE (usb::isPortUnderHub (second.espPort, second.hub));   // grandparent
    EXPECT_FALSE (usb::isPortUnderHub (second.espPort, first.hub));
    EXPECT_TRUE (usb::isPortUnderHub (first.controlPort, world.rootHub())); // the hub's hub
    EXPECT_FALSE (usb::isPortUnderHub (first.espPort, world.rootHub()));    // three levels up is too far
    EXPECT_FALSE (usb::isPortUnderHub ("/dev/ttyACM9", first.hub));
    EXPECT_FALSE (usb::isPortUnderHub (first.controlPort, ""));
}

class DriverInstallTest : public ::testing::Test
{
protected:
    DriverInstallTest() { usb::driver::overrideRulesDirectoryForTests (juce::File (rules.path().string())); }

    ~DriverInstallTest() override { usb::driver::overrideRulesDirectoryForTests ({}); }

    /** A udevadm whose trigger makes the node appear, as the installed rule would. */
    testsupport::FakeTool udevadmGranting (const std::string& node) const
    {
        const auto file = testsupport::FakeTool::quoted (world.nodeFile (node).string());
        return { tools.path(), "udevadm",
                 "[ \"$1\" = trigger ] && mkdir -p \"$(dirname " + file + ")\" && : > " + file + "\nexit 0" };
    }

    sim::UsbWorld world;
    testsupport::AppFolder app;
    testsupport::TempFolder rules { "rules.d" };
    testsupport::TempFolder tools { "tools" };
    const testsupport::PathPrefix onPath { tools.path() };
    testsupport::VirtualClock clock { std::chrono::milliseconds (5) }; // tools run in real time
    testsupport::LogCapture log;
};

TEST_F (DriverInstallTest, ADeviceThatAlreadyHasTheDriver)
{
    world.dfuMode (1, 0x0504, true);
    world.dfuMode (2, 0x0502, true);

    EXPECT_TRUE (usb::installDriverForAll (maker, dfuPids));
    EXPECT_EQ (log.take(), (Lines { "[INFO ] DFU device (PID:0504) already has WinUSB driver",
                                    "[INFO ] DFU device (PID:0502) already has WinUSB driver",
                                    "[INFO ] All matching DFU devices already have WinUSB driver" }));
    EXPECT_EQ (clock.slept().count(), 0);
}

TEST_F (DriverInstallTest, ADeviceThatGetsIt)
{
    const auto board = world.dfuMode (1, 0x0504, false);
    const auto udevadm = udevadmGranting (board.dfuNode);

    EXPECT_TRUE (usb::installDriverForAll (maker, dfuPids));

    const auto lines = log.take();
    EXPECT_EQ (lines.front(),
               "[INFO ] DFU device found (VID:7B3E PID:0504, retry 0), installing WinUSB driver...");
    EXPECT_EQ (lines.back(), "[INFO ] WinUSB driver installed successfully for PID:0504");

    const auto rule =
        "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"7b3e\", ATTR{idProduct}==\"0504\", MODE=\"0660\", "
        "GROUP=\"plugdev\", TAG+=\"uaccess\"\n";
    const auto prepared = testsupport::readFile (app.path() / "deviceDrv.inf");
    EXPECT_TRUE (prepared.ends_with (rule)) << prepared;
    EXPECT_EQ (testsupport::readFile (rules.path() / "70-sentrox-firmware-updater-7b3e-0504.rules"),
               prepared);

    EXPECT_EQ (udevadm.runs(),
               (std::vector<Lines> { { udevadm.path().string(), "control", "--reload-rules" },
                                     { udevadm.path().string(), "trigger", "--action=change",
                                       "--subsystem-match=usb", "--attr-match=idVendor=7b3e",
                                       "--attr-match=idProduct=0504" },
                                     { udevadm.path().string(), "settle", "--timeout=10" } }));
    EXPECT_TRUE (usb::hasWinUsbDriver (maker, 0x0504));
}

TEST_F (DriverInstallTest, AnEmptyPidListGivesUpAfterItsScans)
{
    world.dfuMode (1, 0x0504, false);

    EXPECT_FALSE (usb::installDriverForAll (maker, {}));

    const auto lines = log.take();
    ASSERT_EQ (lines.size(), 181u);
    EXPECT_EQ (lines[0], "[INFO ] No DFU device needing driver found, retry 1/180");
    EXPECT_EQ (lines[179], "[INFO ] No DFU device needing driver found, retry 180/180");
    EXPECT_EQ (lines[180], "[ERROR] No DFU device (VID:7B3E) found needing driver after 180 retries");
    EXPECT_EQ (clock.slept(), std::chrono::seconds (180));
}

TEST_F (DriverInstallTest, WithoutTheRightsEveryScanTriesAgainAndLogsWhy)
{
    world.dfuMode (1, 0x0504, false);
    testsupport::writeFile (rules.path() / "not-a-folder", "");
    usb::driver::overrideRulesDirectoryForTests (juce::File ((rules.path() / "not-a-folder").string()));

    EXPECT_FALSE (usb::installDriverForAll (maker, dfuPids));

    const auto lines = log.take();
    EXPECT_EQ (countStartingWith (lines, "[INFO ] DFU device found (VID:7B3E PID:0504, retry "), 180);
    EXPECT_EQ (countStartingWith (lines, "[ERROR] WinUSB driver installation failed for PID:0504"), 180);
    EXPECT_EQ (lines[0],
               "[INFO ] DFU device found (VID:7B3E PID:0504, retry 0), installing WinUSB driver...");
    EXPECT_TRUE (lines[1].starts_with ("[ERROR] Cannot install the access rule ")) << lines[1];
    EXPECT_NE (lines[1].find ("Not a directory"), std::string::npos) << lines[1];
    EXPECT_EQ (lines[4],
               "[INFO ] DFU device found (VID:7B3E PID:0504, retry 1), installing WinUSB driver...");
    EXPECT_EQ (lines.back(), "[ERROR] No DFU device (VID:7B3E) found needing driver after 180 retries");
}

TEST_F (DriverInstallTest, OneDeviceInstalledIsEnoughEvenAfterAnotherFailed)
{
    world.dfuMode (1, 0x0502, false); // udev never grants this one
    const auto good = world.dfuMode (2, 0x0504, false);
    const auto udevadm = udevadmGranting (good.dfuNode);

    EXPECT_TRUE (usb::installDriverForAll (maker, dfuPids));

    const auto lines = log.take();
    EXPECT_EQ (countStartingWith (lines, "[ERROR] WinUSB driver installation failed for PID:0502"), 1);
    EXPECT_EQ (countStartingWith (lines, "[ERROR] USB device 7B3E:0502 still cannot be opened"), 1);
    EXPECT_EQ (lines.back(), "[INFO ] WinUSB driver installed successfully for PID:0504");
}

namespace
{
struct ModelBoard
{
    const char* name;
    sim::UsbWorld::Board (sim::UsbWorld::*build) (int);
    const ProductConfig& (*record)();
};

class DetectionInAWorldTest : public ::testing::TestWithParam<ModelBoard>
{
    const testsupport::DetectionUndo undo;
};
} // namespace

// The sequence the callers run: the maker's Bluetooth audio first, then a Tovik audio id.
TEST_P (DetectionInAWorldTest, EachBoardIsTakenForItsModel)
{
    sim::UsbWorld world;
    (world.*GetParam().build) (1);

    product::detectFromAttachedBtAudio();
    product::detectFromAttachedTovikAudio();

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

TEST_F (DriverInstallTest, EachInstallationFailureSaysWhy)
{
    world.dfuMode (1, 0x0504, false);
    const auto device = usb::listDevices().at (0);
    const juce::File appFolder (app.path().string());
    const juce::File rulesFolder (rules.path().string());
    const juce::File notAFolder ((rules.path() / "not-a-folder").string());
    testsupport::writeFile (notAFolder.getFullPathName().toStdString(), "");

    const struct
    {
        const char* what;
        juce::File folder;    // where the rule is prepared
        juce::File rulesDir;  // where it is installed
        const char* udevadm;  // the stand-in's body
        std::string expected; // the start of the last ERROR line
    } cases[] = {
        { "unwritable application folder", notAFolder.getChildFile ("app"), rulesFolder, "exit 0",
          "[ERROR] Cannot write the access rule " +
              notAFolder.getChildFile ("app/deviceDrv.inf").getFullPathName().toStdString() },
        { "no rules directory", appFolder, notAFolder, "exit 0", "[ERROR] Cannot install the access rule " },
        { "udev not reloading", appFolder, rulesFolder, "[ \"$1\" = control ] && exit 1; exit 0",
          "[ERROR] udevadm control failed (exit code 1)" },
        { "udev not triggering", appFolder, rulesFolder, "[ \"$1\" = trigger ] && exit 2; exit 0",
          "[ERROR] udevadm trigger failed (exit code 2)" },
        { "access never granted", appFolder, rulesFolder, "exit 0",
          "[ERROR] USB device 7B3E:0504 still cannot be opened after its access rule was installed" },
    };

    for (const auto& c : cases)
    {
        const testsupport::FakeTool udevadm (tools.path(), "udevadm", c.udevadm);
        usb::driver::overrideRulesDirectoryForTests (c.rulesDir);

        const bool done = usb::driver::prepare (device, c.folder, "deviceDrv.inf") &&
                          usb::driver::install (device, c.folder, "deviceDrv.inf");
        EXPECT_FALSE (done) << c.what;

        auto lines = log.take();
        lines.erase (std::remove_if (lines.begin(), lines.end(),
                                     [] (const auto& l) { return ! l.starts_with ("[ERROR]"); }),
                     lines.end());
        ASSERT_FALSE (lines.empty()) << c.what;
        EXPECT_TRUE (lines.back().starts_with (c.expected)) << c.what << ": " << lines.back();
    }
}
