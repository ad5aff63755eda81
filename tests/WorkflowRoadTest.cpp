#include "MainComponent.h"
#include "Product.h"
#include "look/MessageToast.h"
#include "state/CdcStates.h"
#include "state/CoreStates.h"
#include "state/FwPrepStates.h"
#include "vl/Clock.h"
#include "vl/log/Sink.h"
#include "vl/log/SinkList.h"
#include "wrapper/DriverInstaller.h"

#include "simulator/FakeDevice.h"
#include "simulator/UsbWorld.h"
#include "support/AppFolder.h"
#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/MessageLoop.h"
#include "support/Screen.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using sim::FakeDevice;
using sim::UsbWorld;
using testsupport::FakeTool;
using testsupport::visibleTexts;
using testsupport::writeFile;
using Texts = std::vector<std::string>;

namespace
{
const std::string powerOnAdvice =
    "Make sure the device is powered on and connected to this computer with a USB cable, then try again.";
const std::string retryAdvice =
    "Please try again. If the error persists, please contact our support team from the help center below.";
const std::string incompleteAdvice =
    "The update did not complete. Keep the device connected with a good data cable (directly, no USB hub), "
    "restart the device, re-enter update mode, and run the update again. If it still fails, restart your "
    "computer; if the problem persists, contact support with the log.";

/** Every log line with the time the workflow's clock showed when it was written. */
class TimedLog final : public vl::log::Sink
{
public:
    TimedLog() : Sink (0) {}

    struct Line
    {
        vl::clock::TimePoint time;
        std::string text;
    };

    void write (const vl::log::Record&, std::string_view message) override
    {
        const std::lock_guard guard (lock);
        entries.push_back ({ vl::clock::now(), std::string (message) });
    }

    std::vector<Line> lines() const
    {
        const std::lock_guard guard (lock);
        return entries;
    }

    /** The first line that holds the fragment. */
    std::optional<Line> find (const std::string& fragment) const
    {
        for (auto& line : lines())
            if (line.text.find (fragment) != std::string::npos)
                return line;

        return std::nullopt;
    }

    /** The lines that start with the prefix, in order. */
    std::vector<std::string> starting (const std::string& prefix) const
    {
        std::vector<std::string> found;

        for (auto& line : lines())
            if (line.text.starts_with (prefix))
                found.push_back (line.text);

        return found;
    }

private:
    mutable std::mutex lock;
    std::vector<Line> entries;
};

/** One run of the workflow in a simulated USB world, with the package and the stand-in tools in the
    application's folder, in virtual time. A short real pause at every wait lets the tools run. */
class WorkflowRoadTest : public testing::Test
{
protected:
    WorkflowRoadTest() { vl::log::setSinks ({ log }); }

    ~WorkflowRoadTest() override
    {
        mc.reset();
        vl::log::setSinks (vl::log::defaultSinks());
        product::detectedProduct = nullptr;
    }

    /** The images and version files of a model. */
    void pack (const ProductConfig& model, const std::string& mcuVersion, const std::string& espVersion)
    {
        const auto folder = app.images (model.slug);
        writeFile (folder / "version.txt", mcuVersion);
        writeFile (folder / model.fwFileName, "firmware");

        std::filesystem::create_directories (folder / "ESP32bin");
        writeFile (folder / "ESP32bin" / "version.txt", espVersion);

        for (const char* image :
             { "bootloader.bin", "partition-table.bin", "ota_data_initial.bin", "esp32-fw.bin" })
            writeFile (folder / "ESP32bin" / image, "image");
    }

    /** The stand-in tools beside the program; a fault is a shell assignment such as esp_write='...'. */
    void tools (const std::string& dfuFault = {}, const std::string& espFault = {})
    {
        const std::filesystem::path standins = SENTROX_STANDINS_DIR;
        const auto settings = "standins=" + FakeTool::quoted (standins.string()) + "\n";
        dfuTool.emplace (app.path(), "dfu-util",
                         settings + dfuFault + "\n. " +
                             FakeTool::quoted ((standins / "dfu-util.sh").string()));
        espTool.emplace (app.path(), "esptool",
                         settings + espFault + "\n. " +
                             FakeTool::quoted ((standins / "esptool.sh").string()));
    }

    /** A running Sentrox board whose firmware answers on its control port and, on the DFU command,
        restarts into DFU mode with a DFU device this process can drive. */
    void plugInSentrox (UsbWorld::Board (UsbWorld::*build) (int), std::uint16_t dfuPid)
    {
        board = (world.*build) (1);
        device = std::make_unique<FakeDevice> (world.deviceEnd (board.controlPort));
        device->setMcuVersion ("1.0.12");
        device->setEspVersion ("1.0.5");
        device->onDfuCommand ([this, dfuPid] { pendingDfuPid = dfuPid; });
    }

    /** The board as it shows itself in DFU mode. Its DFU device comes first, so that at no moment neither
        it nor the wireless module is there. */
    void restartIntoDfu (std::uint16_t dfuPid)
    {
        world.dfuMode (2, dfuPid, true);
        device.reset();
        world.remove (board.hub);
    }

    void start (const MainComponent::InitialStateFactory& initial = {})
    {
        mc = initial ? std::make_unique<MainComponent> (initial) : std::make_unique<MainComponent>();
    }

    /** The texts of the screen, without a toast over it. */
    Texts screen() const { return visibleTexts<MessageToast> (*mc); }

    bool shows (const std::string& text) const
    {
        const auto texts = screen();
        return std::find (texts.begin(), texts.end(), text) != texts.end();
    }

    /** Runs the workflow until the text shows, restarting the board into DFU mode when it was told to. */
    bool reach (const std::string& text)
    {
        return testsupport::pumpUntil (
            [&]
            {
                if (const auto pid = pendingDfuPid.exchange (0); pid != 0)
                    restartIntoDfu (pid);

                return shows (text);
            },
            60s);
    }

    /** What a failed expectation shows: the screen and the end of the log. */
    std::string dump() const
    {
        std::string text = "screen: " + testing::PrintToString (screen()) + "\nlog:\n";
        const auto lines = log->lines();

        for (auto i = lines.size() > 25 ? lines.size() - 25 : 0; i < lines.size(); ++i)
            text += "  " + lines[i].text + "\n";

        return text;
    }

    void click() { mc->postEvent (std::make_unique<ButtonClicked>()); }

    std::string toast() const { return testsupport::findChild<MessageToast> (*mc)->getText().toStdString(); }

    UsbWorld world;
    UsbWorld::Board board;
    std::unique_ptr<FakeDevice> device;
    std::atomic<std::uint16_t> pendingDfuPid { 0 };
    testsupport::AppFolder app;
    std::optional<FakeTool> dfuTool;
    std::optional<FakeTool> espTool;
    testsupport::VirtualClock clock { 5ms };
    std::shared_ptr<TimedLog> log = std::make_shared<TimedLog>();
    std::unique_ptr<MainComponent> mc;
};

template <typename StateType>
MainComponent::InitialStateFactory initially()
{
    return [] (MainComponent& owner) { return std::make_unique<StateType> (&owner); };
}

//==============================================================================
struct SentroxRoad
{
    const char* label;
    UsbWorld::Board (UsbWorld::*build) (int);
    const ProductConfig& (*model)();
    std::uint16_t dfuPid;
};

void PrintTo (const SentroxRoad& road, std::ostream* os)
{
    *os << road.label;
}

class SentroxRoadTest : public WorkflowRoadTest, public testing::WithParamInterface<SentroxRoad>
{
};
} // namespace

// From the connect screen to the success screen: both stages, the DFU command, the driver check, and the
// tools run on the ports the device showed.
TEST_P (SentroxRoadTest, FromTheConnectScreenToFirmwareUpdated)
{
    const auto& road = GetParam();
    const auto& model = road.model();
    plugInSentrox (road.build, road.dfuPid);
    pack (model, "1.0.14", "1.0.6");
    tools();
    start();

    ASSERT_TRUE (reach ("[Next]")) << dump();
    EXPECT_EQ (screen().at (0), "1. Plug in the power cord and turn on your " + model.name +
                                    ".\n2. Connect your " + model.name +
                                    " to this computer using a USB-C cable, then press \"Next.\"");
    click();

    ASSERT_TRUE (reach ("[Update Wireless Module]")) << dump();
    EXPECT_TRUE (shows ("1.0.6")) << testing::PrintToString (screen());
    click();

    ASSERT_TRUE (reach ("Update Firmware")) << dump();
    EXPECT_TRUE (shows ("Make sure your " + model.name + " is powered on and connected via USB-C."));
    click();

    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    EXPECT_TRUE (shows ("1.0.14")) << testing::PrintToString (screen());
    click();

    ASSERT_TRUE (reach ("Firmware Updated")) << dump();
    EXPECT_EQ (screen(),
               Texts ({ "Firmware Updated",
                        "Firmware updated. You can now unplug the USB-C cable, then press \"Quit\" to exit.",
                        "[Quit]", "[Help Center]" }));

    // The module was probed and written on its own port, the main firmware on the model's DFU identity.
    const auto esp = espTool->runs();
    ASSERT_EQ (esp.size(), 2u);
    EXPECT_EQ (esp[0].at (2), board.espPort);
    EXPECT_EQ (esp[0].back(), "read_mac");
    EXPECT_EQ (esp[1].at (2), board.espPort);
    const auto dfu = dfuTool->runs();
    ASSERT_GE (dfu.size(), 2u);
    EXPECT_EQ (dfu.back().at (2), "," + model.dfuDeviceId);

    for (const char* line : { "CDC: MCU version = 1.0.12", "CDC: ESP version = 1.0.5",
                              "DFU device found with driver installed" })
        EXPECT_TRUE (log->find (line)) << line;

    EXPECT_TRUE (log->find ("CDC: updating " + model.name + " (" + model.slug + ")"));
    EXPECT_TRUE (log->find ("TX: ["));

    // Both writes showed their progress to the end.
    EXPECT_EQ (log->starting ("setProgressPercent pct=100").size(), 2u);
    EXPECT_EQ (product::detectedProduct.load(), &model);
}

INSTANTIATE_TEST_SUITE_P (
    Models, SentroxRoadTest,
    testing::Values (SentroxRoad { "Sentrox30", &UsbWorld::sentrox30, &product::sentrox30, 0x0504 },
                     SentroxRoad { "Sentrox60", &UsbWorld::sentrox60, &product::sentrox60, 0x0502 }),
    [] (const auto& info) { return std::string (info.param.label); });

// A Tovik board has no control port: the user puts it into DFU mode with its buttons.
TEST_F (WorkflowRoadTest, TovikDuoThroughTheManualInstructions)
{
    board = world.tovikDuo();
    pack (product::tovikDuo(), "2.1.0", "2.0.3");
    tools();
    start();

    ASSERT_TRUE (reach ("[Next]")) << dump();
    click();
    ASSERT_TRUE (reach ("[Update Wireless Module]")) << dump();
    click();
    ASSERT_TRUE (reach ("Update Firmware")) << dump();
    click();

    ASSERT_TRUE (reach ("Enter Firmware Update Mode")) << dump();
    EXPECT_TRUE (
        shows ("Hold the power button and pair button of Tovik Duo until the power button blinks red."))
        << testing::PrintToString (screen());

    restartIntoDfu (0x0232);
    click();
    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    EXPECT_TRUE (shows ("2.1.0"));
    click();
    ASSERT_TRUE (reach ("Firmware Updated")) << dump();

    // The module was found under the board's audio hub; nothing was ever asked over a control port.
    EXPECT_EQ (espTool->runs().at (0).at (2), board.espPort);
    EXPECT_EQ (dfuTool->runs().back().at (2), ",7b3e:0232");
    EXPECT_FALSE (log->find ("TX: ["));
}

TEST_F (WorkflowRoadTest, AFailedModuleWriteRetriesWithTheSameVersion)
{
    plugInSentrox (&UsbWorld::sentrox30, 0x0504);
    pack (product::sentrox30(), "1.0.14", "1.0.6");
    tools ({}, "esp_write='A fatal error occurred: The chip stopped responding.'");
    start();

    ASSERT_TRUE (reach ("[Next]")) << dump();
    click();
    ASSERT_TRUE (reach ("[Update Wireless Module]")) << dump();
    click();

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_EQ (screen(), Texts ({ "Firmware Update Failed",
                                  incompleteAdvice + "\n\n" + retryAdvice +
                                      "\n\nE003: Failed to update wireless module",
                                  "[Retry]", "[Help Center]" }));
    EXPECT_EQ (toast(), "Failed to update wireless module!");

    click();
    ASSERT_TRUE (reach ("[Update Wireless Module]")) << dump();
    EXPECT_TRUE (shows ("1.0.6"));
    EXPECT_EQ (espTool->runs().size(), 3u); // the probe, then the write tried twice
}

TEST_F (WorkflowRoadTest, AFailedFirmwareWriteRetriesWithTheSameVersion)
{
    plugInSentrox (&UsbWorld::sentrox60, 0x0502);
    pack (product::sentrox60(), "1.0.14", "1.0.6");
    tools ("dfu_write='dfu-util: Error during download'");
    start();

    for (const char* button : { "[Next]", "[Update Wireless Module]", "[Next]", "[Update Firmware]" })
    {
        ASSERT_TRUE (reach (button)) << button << dump();
        click();
    }

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_EQ (screen().at (1),
               incompleteAdvice + "\n\n" + retryAdvice + "\n\nE006: Failed to update firmware");
    EXPECT_EQ (toast(), "Failed to update firmware!");

    click();
    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    EXPECT_TRUE (shows ("1.0.14"));
    EXPECT_FALSE (shows ("Checking the firmware ..."));
}

//==============================================================================
namespace
{
struct GuardCase
{
    const char* label;
    bool tovik;
    std::optional<std::string> deviceMcu; // nullopt: the control port does not answer
    std::string packageMcu;
    bool stopped;
};

void PrintTo (const GuardCase& c, std::ostream* os)
{
    *os << c.label;
}

class DowngradeGuardTest : public WorkflowRoadTest, public testing::WithParamInterface<GuardCase>
{
};
} // namespace

TEST_P (DowngradeGuardTest, StopsOnlyWhenTheDeviceRunsNewerFirmware)
{
    const auto& c = GetParam();

    if (c.tovik)
    {
        board = world.tovikRim();
        pack (product::tovikRim(), c.packageMcu, "1.0.6");
    }
    else
    {
        plugInSentrox (&UsbWorld::sentrox30, 0x0504);
        pack (product::sentrox30(), c.packageMcu, "1.0.6");

        if (c.deviceMcu)
            device->setMcuVersion (*c.deviceMcu);
        else
            device->setBehaviour (FakeDevice::Behaviour::silent);
    }

    tools();
    start (initially<PrepareUpdateCoreState>());

    if (c.stopped)
    {
        ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
        EXPECT_EQ (screen(),
                   Texts ({ "Firmware Update Failed",
                            retryAdvice + "\n\nE007: Device firmware is newer than this updater. Please "
                                          "download the latest Firmware Updater",
                            "[Quit]", "[Help Center]" }));
        EXPECT_EQ (toast(), "");
        EXPECT_TRUE (log->find ("MCU downgrade detected; aborting before ESP32 update"));

        // Nothing was written, nor even probed.
        EXPECT_TRUE (espTool->runs().empty());
    }
    else
    {
        ASSERT_TRUE (reach ("[Update Wireless Module]")) << dump();
        EXPECT_FALSE (log->find ("MCU downgrade detected"));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Versions, DowngradeGuardTest,
    testing::Values (GuardCase { "PackageOlder", false, "1.3.0", "1.2.0", true },
                     GuardCase { "PackageOlderInTheLastPiece", false, "1.0.12", "1.0.9", true },
                     GuardCase { "Equal", false, "1.3.0", "1.3.0", false },
                     GuardCase { "PackageNewer", false, "1.3.0", "1.10.0", false },
                     GuardCase { "DeviceSilent", false, std::nullopt, "0.0.1", false },
                     GuardCase { "DeviceVersionNoVersion", false, "beta", "0.0.1", false },
                     GuardCase { "Tovik", true, std::nullopt, "0.0.1", false }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
namespace
{
/** Virtual time in which a device shows up after a number of waits. */
class AppearingClock final : public vl::clock::Source
{
public:
    AppearingClock (int waits, std::function<void()> appear)
        : waitsLeft (waits), onAppear (std::move (appear))
    {
        vl::clock::setSource (this);
    }

    ~AppearingClock() override { vl::clock::setSource (nullptr); }

    vl::clock::TimePoint now() override { return start + slept; }

    void sleepFor (std::chrono::milliseconds duration) override
    {
        slept += duration;

        if (--waitsLeft == 0)
            onAppear();
    }

    std::chrono::milliseconds slept {};

private:
    int waitsLeft;
    std::function<void()> onAppear;
    const vl::clock::TimePoint start = std::chrono::steady_clock::now();
};

struct PortRetryCase
{
    const char* label;
    int appearsAfterWaits; // 0: never
    int retryLines;
};

void PrintTo (const PortRetryCase& c, std::ostream* os)
{
    *os << c.label;
}

class PortRetryTest : public testing::TestWithParam<PortRetryCase>
{
};
} // namespace

TEST_P (PortRetryTest, TheModulePortIsSearchedFiveTimesASecondApart)
{
    const auto& c = GetParam();
    UsbWorld world;
    const auto hub = world.addHub (world.rootHub(), 1);
    world.addAudio (hub, 1, 0x7B3E, 0x0503);
    std::string controlPort, espPort;
    world.addControlPort (hub, 2, 0x0507, controlPort);

    AppearingClock clock (c.appearsAfterWaits, [&] { world.addEspModule (hub, 3, espPort); });
    const auto log = std::make_shared<TimedLog>();
    vl::log::setSinks ({ log });
    const auto port = getEspPortWithRetry();
    vl::log::setSinks (vl::log::defaultSinks());

    std::vector<std::string> expected;
    for (int n = 1; n <= c.retryLines; ++n)
        expected.push_back ("getEspPort retry " + std::to_string (n) + "/5 (CDC enumeration race)");

    EXPECT_EQ (log->starting ("getEspPort retry"), expected);
    EXPECT_EQ (clock.slept, std::chrono::seconds (c.retryLines));
    EXPECT_EQ (port, c.appearsAfterWaits > 0 ? std::optional (espPort) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P (Searches, PortRetryTest,
                          testing::Values (PortRetryCase { "FoundOnTheThirdSearch", 2, 2 },
                                           PortRetryCase { "NeverFound", 0, 4 }),
                          [] (const auto& info) { return std::string (info.param.label); });

// The driver check's two windows: a device that shows nothing counts as off after 15 s; one whose module
// is visible gets 120 s to come up in DFU mode.
TEST_F (WorkflowRoadTest, NothingAttachedFailsAfterFifteenSeconds)
{
    product::detectedProduct = &product::sentrox30();
    start (initially<CheckUsbDriverState>());

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_EQ (screen().at (1), powerOnAdvice + "\n\n" + retryAdvice + "\n\nE005: Cannot detect DFU device");
    EXPECT_EQ (toast(), "Cannot detect the device!");
    EXPECT_TRUE (log->find ("Device not detected: no ESP32 and no DFU device (not powered on)"));
    EXPECT_EQ (clock.slept(), 15s);
}

TEST_F (WorkflowRoadTest, AVisibleModuleWithoutDfuDeviceFailsAfterTwoMinutes)
{
    plugInSentrox (&UsbWorld::sentrox30, 0x0504);
    product::detectedProduct = &product::sentrox30();
    start (initially<CheckUsbDriverState>());

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_TRUE (shows (powerOnAdvice + "\n\n" + retryAdvice + "\n\nE005: Cannot detect DFU device"));
    EXPECT_TRUE (log->find ("Powered on but no DFU device appeared within the window"));
    EXPECT_FALSE (log->find ("Device not detected"));
    EXPECT_EQ (clock.slept(), 120s);
}

TEST_F (WorkflowRoadTest, TheDriverCheckStartsThreeSecondsAfterTheDfuCommand)
{
    plugInSentrox (&UsbWorld::sentrox30, 0x0504);
    device->onDfuCommand ([] {});
    world.dfuMode (2, 0x0504, true); // already there: the check finds it at its first look
    product::detectedProduct = &product::sentrox30();
    pack (product::sentrox30(), "1.0.14", "1.0.6");
    tools();
    start (initially<EnterDfuState>());

    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    const auto acked = log->find ("RX (DFU ack)");
    const auto checked = log->find ("DFU device found with driver installed");
    ASSERT_TRUE (acked && checked);
    EXPECT_GE (checked->time - acked->time, 3s);
}

//==============================================================================
namespace
{
struct DetectionCase
{
    const char* label;
    bool anchor;        // the board's Bluetooth audio function is there
    bool controlPort;   // the board has a control port
    bool answerMcu;     // the firmware answers the MCU version query
    std::string screen; // a text the screen that follows shows
};

void PrintTo (const DetectionCase& c, std::ostream* os)
{
    *os << c.label;
}

class DeviceDetectionTest : public WorkflowRoadTest, public testing::WithParamInterface<DetectionCase>
{
};
} // namespace

// Only the MCU query decides; the module's version is only logged, and a failed DFU command falls back to
// the instructions for the hands.
TEST_P (DeviceDetectionTest, WhatTheControlPortSaysDecidesTheNextScreen)
{
    const auto& c = GetParam();
    const auto hub = world.addHub (world.rootHub(), 1);

    if (c.anchor)
        world.addAudio (hub, 1, 0x7B3E, 0x0503);

    if (c.controlPort)
    {
        world.addControlPort (hub, 2, 0x0507, board.controlPort);
        device = std::make_unique<FakeDevice> (world.deviceEnd (board.controlPort));

        // Only the MCU query gets an answer, when it does: the module's query and the DFU command stay
        // unanswered.
        device->setResponder (
            [answer = c.answerMcu] (const FakeDevice::Bytes& request) -> std::optional<FakeDevice::Bytes>
            {
                if (answer && request.at (2) == 0x7E && request.at (7) == 0x01)
                    return FakeDevice::answerTo (request, FakeDevice::payloadOf ("1.0.12"));

                return std::nullopt;
            });
    }

    start (initially<DeviceDetectState>());
    ASSERT_TRUE (reach (c.screen)) << dump();
}

INSTANTIATE_TEST_SUITE_P (
    ControlPorts, DeviceDetectionTest,
    testing::Values (
        DetectionCase { "NoAnchorIsAnUnsupportedDevice", false, true, true,
                        "The connected device is not a recognized Sentrox model. Please disconnect and "
                        "reconnect your device, then try again." },
        DetectionCase { "NoControlPort", true, false, false,
                        powerOnAdvice + "\n\n" + retryAdvice + "\n\nE002: Cannot detect the device via USB" },
        DetectionCase { "McuQueryFails", true, true, false,
                        powerOnAdvice + "\n\n" + retryAdvice + "\n\nE002: Cannot detect the device via USB" },
        DetectionCase {
            "ModuleQueryAndDfuCommandFail", true, true, true,
            "Power off the Sentrox 30. Then power it on while holding the PAIR button on the rear "
            "panel. Keep holding until the Wi-Fi LED and Bluetooth LED blink white, then release "
            "the button and continue to the next step." }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
namespace
{
struct DriverCase
{
    const char* label;
    bool granted;       // the access rule can be installed, and takes effect when udev applies it
    std::string screen; // a text the screen that follows shows
};

void PrintTo (const DriverCase& c, std::ostream* os)
{
    *os << c.label;
}

class DriverRoadTest : public WorkflowRoadTest, public testing::WithParamInterface<DriverCase>
{
protected:
    DriverRoadTest()
    {
        // Where no rule can be written, every scan fails at once, as without administrator rights.
        const auto folder = GetParam().granted ? rules.path() : rules.path() / "not a folder" / "rules.d";
        writeFile (rules.path() / "not a folder", "");
        usb::driver::overrideRulesDirectoryForTests (juce::File (folder.string()));
    }

    ~DriverRoadTest() override { usb::driver::overrideRulesDirectoryForTests ({}); }

    testsupport::TempFolder rules { "rules.d" };
    testsupport::TempFolder system { "system tools" };
    const testsupport::PathPrefix onPath { system.path() };
};
} // namespace

// A DFU device the tool cannot drive yet gets its driver installed, and the workflow goes straight on.
TEST_P (DriverRoadTest, AMissingDriverIsInstalledOrEndsInE004)
{
    const auto& c = GetParam();
    world.dfuMode (1, 0x0222, false);
    product::detectedProduct = &product::tovikStage();
    pack (product::tovikStage(), "3.0.1", "3.0.0");
    tools();

    // The access rule lets this process open the device once udev re-triggers it.
    const FakeTool udevadm (
        system.path(), "udevadm",
        "SIM_UDEV_RULES_DIR=" + FakeTool::quoted (rules.path().string()) + "\n. " +
            FakeTool::quoted ((std::filesystem::path (SENTROX_STANDINS_DIR) / "udevadm.sh").string()));

    start (initially<CheckUsbDriverState>());
    ASSERT_TRUE (reach ("Installing the USB driver ...")) << dump();
    ASSERT_TRUE (reach (c.screen)) << dump();

    if (! c.granted)
    {
        EXPECT_EQ (toast(), "Failed to install USB driver!");
        EXPECT_TRUE (udevadm.runs().empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Drivers, DriverRoadTest,
                          testing::Values (DriverCase { "Installed", true, "[Update Firmware]" },
                                           DriverCase { "NoRightsToInstallIt", false,
                                                        retryAdvice +
                                                            "\n\nE004: Failed to install USB driver" }),
                          [] (const auto& info) { return std::string (info.param.label); });
