#include "IdentifiedBoard.h"
#include "MainComponent.h"
#include "Product.h"
#include "look/MessageToast.h"
#include "state/CdcStates.h"
#include "state/CoreStates.h"
#include "state/FwPrepStates.h"
#include "state/FwUpdateStates.h"
#include "vl/Clock.h"
#include "vl/log/Sink.h"
#include "vl/log/SinkList.h"

#include "simulator/DfuseDevice.h"
#include "simulator/FakeDevice.h"
#include "simulator/UsbWorld.h"
#include "support/AppFolder.h"
#include "support/DetectedProduct.h"
#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/Gate.h"
#include "support/MessageLoop.h"
#include "support/Models.h"
#include "support/Screen.h"
#include "support/VirtualClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using sim::DfuseDevice;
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
// The Sentrox 30's own way into update mode in the parenthesis.
const std::string notDetectedAdvice =
    "The device was not detected. Use a known-good USB data cable connected directly to the computer (avoid "
    "USB hubs or docks), restart the device and re-enter update mode (power off the Sentrox 30, then power "
    "it "
    "on while holding the PAIR button on the rear panel until the Wi-Fi LED and Bluetooth LED blink white), "
    "then try again.";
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

/** One run of the workflow in a simulated USB world, with the package and the tools in the application's
    folder (the system's dfu-util, which writes the world's DFU-mode device, and a stand-in for esptool), in
    virtual time. A short real pause at every wait lets the tools run. */
class WorkflowRoadTest : public testing::Test
{
protected:
    // The roads run as an administrator, who may write udev's rules and opens any device, unless a road
    // says otherwise.
    WorkflowRoadTest()
    {
        vl::log::setSinks ({ log });
        ::setenv ("SIM_UDEV_RULES_DIR", rules.path().c_str(), 1);
    }

    ~WorkflowRoadTest() override
    {
        // Closing gives a running task only a moment before leaving it to finish on its own, and what it
        // still reaches (the clock, the world, the log) are members here: it ends first.
        waitForTheTask();
        mc.reset();
        vl::log::setSinks (vl::log::defaultSinks());
        product::forgetIdentifiedBoardForTests();
        product::detectedProduct = nullptr;
        ::unsetenv ("SIM_UDEV_RULES_DIR");
    }

    /** The images and version files of a model, named as the maker names them. The main firmware is
        bytes that tell each block from every other and from erased flash, and ends mid-block. */
    void pack (const testsupport::Model& model, const std::string& mcuVersion, const std::string& espVersion)
    {
        const auto folder = app.images (std::string (model.slug));
        writeFile (folder / "version.txt", mcuVersion);

        firmware.clear();
        std::uint32_t seed = 0x2545F491;
        for (int i = 0; i < 20 * 2048 + 123; ++i)
        {
            seed = seed * 1664525 + 1013904223;
            firmware.push_back (static_cast<char> (seed >> 24));
        }
        writeFile (folder / std::string (model.firmwareFile), firmware);

        std::filesystem::create_directories (folder / "ESP32bin");
        writeFile (folder / "ESP32bin" / "version.txt", espVersion);

        for (const char* image :
             { "bootloader.bin", "partition-table.bin", "ota_data_initial.bin", "esp32-fw.bin" })
            writeFile (folder / "ESP32bin" / image, "image");
    }

    /** The tools beside the program: the system's dfu-util, its runs recorded, and the esptool stand-in,
        whose fault is a shell assignment such as esp_write='...'. */
    void tools (const std::string& espFault = {})
    {
        const std::filesystem::path standins = SENTROX_STANDINS_DIR;
        const auto settings = "standins=" + FakeTool::quoted (standins.string()) + "\n";
        dfuTool.emplace (app.path(), "dfu-util", "exec " + FakeTool::quoted (SENTROX_DFU_UTIL) + " \"$@\"");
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

    /** Once it has left DFU mode, the Sentrox board runs again at its place with these versions; the module
        reports the package's once the stand-in has written it. */
    void restartsAsSentrox (UsbWorld::Board (UsbWorld::*build) (int), int port, std::uint16_t dfuPid,
                            std::string mcu, std::string esp)
    {
        restartRunning = [=, this]
        {
            const auto again = (world.*build) (port);
            const std::scoped_lock lock (deviceMutex);
            device = std::make_unique<FakeDevice> (world.deviceEnd (again.controlPort));
            device->setMcuVersion (mcu);
            device->setEspVersion (esp);
            device->onDfuCommand ([this, dfuPid] { pendingDfuPid = dfuPid; });
        };
    }

    /** The board as it shows itself in DFU mode, on the port its hub was on. */
    void restartIntoDfu (std::uint16_t dfuPid)
    {
        device.reset();
        world.remove (board.hub);
        inDfuMode (1, dfuPid, true);
    }

    /** A DFU-mode device with its boot loader, which has the fault `dfuFault`, behind its node. */
    void inDfuMode (int port, std::uint16_t pid, bool drivable)
    {
        // The board's old firmware fills its memory, so that only an erase of the whole leaves it blank.
        writeFile (flash.path() / "flash.bin", std::string (DfuseDevice::flashSize, '\x5A'));
        const auto dfu = world.dfuMode (port, pid, drivable);
        dfuDevice = dfu.devices.front();
        dfuNode = dfu.dfuNode;
        DfuseDevice::Settings settings;
        settings.productId = pid;
        settings.flashFile = flash.path() / "flash.bin";
        settings.fault = dfuFault;
        bootLoader = std::make_unique<DfuseDevice> (
            world.testbed(), dfu.dfuNode, settings, [this] { bootLoaderGone = true; },
            [this] { bootLoaderLeft = true; });
    }

    /** The boot loader's flash holds the package's main firmware, byte for byte, erased beyond it. */
    testing::AssertionResult flashHoldsTheFirmware() const
    {
        const auto flashed = testsupport::readFile (flash.path() / "flash.bin");

        if (flashed.size() != DfuseDevice::flashSize)
            return testing::AssertionFailure() << "a flash image of " << flashed.size() << " bytes";

        if (flashed.compare (0, firmware.size(), firmware) != 0)
            return testing::AssertionFailure() << "the flash does not begin with the firmware";

        if (flashed.find_first_not_of ('\xFF', firmware.size()) != std::string::npos)
            return testing::AssertionFailure() << "the flash is not erased beyond the firmware";

        return testing::AssertionSuccess();
    }

    void start (const MainComponent::InitialStateFactory& initial = {})
    {
        mc = initial ? std::make_unique<MainComponent> (initial) : std::make_unique<MainComponent>();

        // A road begun past the first screen stands for one whose module stage went before it, as every
        // road but one from DFU mode has it.
        if (initial)
            mc->runProgress().moduleUpToDate = true;
    }

    /** Returns once the task running now, and every task queued before this call, has ended: the thread
        runs its tasks in order, so a marker queued now runs after all of them. Events they post wait for the
        message loop, so no next state queues more meanwhile. */
    void waitForTheTask()
    {
        if (mc == nullptr)
            return;

        auto ended = std::make_shared<testsupport::Gate>(); // the marker holds it, should the wait give up
        mc->runTask ([ended] { ended->open(); });

        if (! ended->wait (60s))
            ADD_FAILURE() << "a task still ran a minute after the road ended\n" << dump();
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

                // Gone from the bus mid-download: out of the world, as a pulled cable takes it.
                if (bootLoaderGone.exchange (false))
                    world.pullOut (dfuDevice);

                // Where a road asks for it, the board starts the firmware it was given, a moment after it
                // left DFU mode: on the thread that waits for it, between its looks at the world.
                if (restartRunning && bootLoaderLeft.exchange (false))
                {
                    world.pullOut (dfuDevice);
                    clock.at (vl::clock::now() + restartDelay, restartRunning);
                }

                // The running firmware reports the module's new version once its application image is
                // written.
                if (! writtenModuleVersion.empty() && espTool && moduleImageWritten())
                {
                    const std::scoped_lock lock (deviceMutex);

                    if (device)
                        device->setEspVersion (std::exchange (writtenModuleVersion, {}));
                }

                return shows (text);
            },
            60s);
    }

    bool moduleImageWritten() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size (espTool->path().string() + ".flash", error);
        return ! error && size > testsupport::moduleImages.back().offset;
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
    std::mutex deviceMutex; // a restart replaces the device on the task thread while the main thread looks
    std::atomic<std::uint16_t> pendingDfuPid { 0 };
    testsupport::AppFolder app;
    testsupport::TempFolder rules { "rules.d" };
    std::optional<FakeTool> dfuTool;
    std::optional<FakeTool> espTool;
    std::string firmware; // the main firmware image that pack() put into the package
    testsupport::TempFolder flash { "dfu flash" };
    DfuseDevice::Fault dfuFault = DfuseDevice::Fault::none;
    std::string dfuDevice; // the DFU-mode device, once there is one
    std::string dfuNode;   // and its node
    std::unique_ptr<DfuseDevice> bootLoader;
    std::atomic<bool> bootLoaderGone { false };
    std::atomic<bool> bootLoaderLeft { false };
    std::function<void()> restartRunning; // what the board shows once it has left DFU mode; none: nothing
    std::string writtenModuleVersion;     // what the running firmware reports once the module is written
    static constexpr auto restartDelay = std::chrono::seconds (2);
    // The tools run in real time, while the runner's two-minute budget passes on this clock: its 240 polls
    // of 40 ms give a tool about ten real seconds, enough for a stand-in that starts a few dozen programs,
    // each with the sanitizer's runtime preloaded where there is one, on a loaded machine.
    testsupport::VirtualClock clock { 40ms };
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
    const testsupport::Model& table;
    const char* esptool = "4";      // the version the stand-in plays
    bool dfuDeviceOnItsHub = false; // a DFU-mode device of the model beside the running board's functions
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
    plugInSentrox (road.build, road.table.dfuPid);
    std::string besideNode;

    if (road.dfuDeviceOnItsHub)
        world.addDfuDevice (board.hub, 4, road.table.dfuPid, false, besideNode);

    restartsAsSentrox (road.build, 1, road.table.dfuPid, "1.0.14", "1.0.6");
    pack (road.table, "1.0.14", "1.0.6");
    tools (std::string ("esp_version=") + road.esptool);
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
    // The board said so: it runs what was written.
    EXPECT_TRUE (
        log->find (model.name + " runs main firmware 1.0.14 and wireless module 1.0.6 after its update"))
        << dump();
    EXPECT_TRUE (log->find (
        "Outcome: Firmware Updated (the board reports main firmware 1.0.14 and wireless module 1.0.6)"))
        << dump();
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
    EXPECT_EQ (dfu.back().at (2), fmt::format (",{:04x}:{:04x}", testsupport::makerVid, road.table.dfuPid));
    EXPECT_TRUE (flashHoldsTheFirmware());
    EXPECT_TRUE (log->find ("Device returned transfer size 2048")); // the real tool's own line

    // At the end the device was told to leave DFU mode, and it did.
    const auto requests = bootLoader->requests();
    ASSERT_GE (requests.size(), 2u);
    EXPECT_EQ (requests[requests.size() - 2], "DNLOAD leave");
    EXPECT_TRUE (log->find ("Transitioning to dfuMANIFEST state"));

    for (const char* line : { "CDC: MCU version = 1.0.12", "CDC: ESP version = 1.0.5",
                              "DFU device found with driver installed" })
        EXPECT_TRUE (log->find (line)) << line;

    EXPECT_TRUE (log->find ("CDC: updating " + model.name + " (" + model.slug + ")"));
    EXPECT_TRUE (log->find ("TX: ["));

    // Both writes showed their progress to the end: the module's before the main firmware's download began,
    // and the main firmware's after it. A tool that prints its last percentage twice may show it twice.
    std::string moduleEnd, firmwareEnd;
    bool downloading = false;
    for (const auto& line : log->lines())
    {
        if (line.text.find (" -D ") != std::string::npos)
            downloading = true;
        else if (line.text.starts_with ("setProgressPercent pct="))
            (downloading ? firmwareEnd : moduleEnd) = line.text.substr (0, line.text.find (' ', 23));
    }
    EXPECT_EQ (moduleEnd, "setProgressPercent pct=100");
    EXPECT_EQ (firmwareEnd, "setProgressPercent pct=100");

    // Each image of the module sits at its offset in the module's flash.
    const auto flash = testsupport::readFile (espTool->path().string() + ".flash");
    for (const auto& image : testsupport::moduleImages)
        EXPECT_EQ (flash.substr (image.offset, 5), "image") << image.file;
    EXPECT_EQ (product::detectedProduct.load(), &model);
}

INSTANTIATE_TEST_SUITE_P (Models, SentroxRoadTest,
                          testing::Values (SentroxRoad { "Sentrox30", &UsbWorld::sentrox30,
                                                         &product::sentrox30, testsupport::sentrox30 },
                                           SentroxRoad { "Sentrox60", &UsbWorld::sentrox60,
                                                         &product::sentrox60, testsupport::sentrox60 },
                                           SentroxRoad { "Sentrox30WithEsptool5", &UsbWorld::sentrox30,
                                                         &product::sentrox30, testsupport::sentrox30, "5" },
                                           // Running, it is no board left in DFU mode.
                                           SentroxRoad { "Sentrox30WithADfuDeviceOnItsHub",
                                                         &UsbWorld::sentrox30, &product::sentrox30,
                                                         testsupport::sentrox30, "4", true }),
                          [] (const auto& info) { return std::string (info.param.label); });

// A Tovik board has no control port: the user puts it into DFU mode with its buttons.
TEST_F (WorkflowRoadTest, TovikDuoThroughTheManualInstructions)
{
    board = world.tovikDuo();
    pack (testsupport::tovikDuo, "2.1.0", "2.0.3");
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
    restartRunning = [this] { world.tovikDuo(); };
    click();
    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    EXPECT_TRUE (shows ("2.1.0"));
    click();
    ASSERT_TRUE (reach ("Firmware Updated")) << dump();
    EXPECT_TRUE (log->find ("Tovik Duo runs again after its firmware update")) << dump();

    // The module was found under the board's audio hub; nothing was ever asked over a control port.
    EXPECT_EQ (espTool->runs().at (0).at (2), board.espPort);
    EXPECT_EQ (dfuTool->runs().back().at (2), ",7b3e:0232");
    EXPECT_TRUE (flashHoldsTheFirmware());
    EXPECT_FALSE (log->find ("TX: ["));
}

// A Tovik whose module does not show, beside another maker's ESP32-S3 board: the only ESP32 port there is
// not the board's, and nothing is probed or written.
TEST_F (WorkflowRoadTest, ATovikWithoutItsModuleLeavesAnotherEsp32BoardAlone)
{
    board = world.tovikDuo();
    world.remove (board.devices.at (1));
    std::string foreign;
    world.addEspModule (world.rootHub(), 2, foreign);
    pack (testsupport::tovikDuo, "2.1.0", "2.0.3");
    tools();
    start();

    ASSERT_TRUE (reach ("[Next]")) << dump();
    click();
    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_EQ (screen().at (1),
               powerOnAdvice + "\n\n" + retryAdvice + "\n\nE001: Cannot detect wireless module");
    EXPECT_TRUE (espTool->runs().empty());
    EXPECT_TRUE (log->find (
        "getTovikEspPort: no ESP32 port on the Tovik audio hub at 1-1, not taken: " + foreign + " (at 1-2)"))
        << dump();
}

TEST_F (WorkflowRoadTest, AFailedModuleWriteRetriesWithTheSameVersion)
{
    plugInSentrox (&UsbWorld::sentrox30, 0x0504);
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools ("esp_write='A fatal error occurred: The chip stopped responding.'");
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

//==============================================================================
namespace
{
struct DfuFaultCase
{
    const char* label;
    DfuseDevice::Fault fault;
    std::uint16_t dfuPid; // what the board shows in DFU mode
    std::string advice;
    std::string toolSays; // what the real tool printed, in the log
};

void PrintTo (const DfuFaultCase& c, std::ostream* os)
{
    *os << c.label;
}

class DfuFaultTest : public WorkflowRoadTest, public testing::WithParamInterface<DfuFaultCase>
{
};
} // namespace

// The real tool against a DFU-mode device that fails it: each failure ends on E006 with the advice that fits
// what the tool printed, and "Retry" offers the same version again without the detection.
TEST_P (DfuFaultTest, TheToolsOwnWordsChooseTheAdvice)
{
    const auto& c = GetParam();
    dfuFault = c.fault;
    inDfuMode (1, c.dfuPid, true);
    product::claimBoard (product::sentrox30(), dfuDevice);
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();
    start (initially<PrepareUpdateFwState>());
    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    click();

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_EQ (screen().at (1), c.advice + "\n\n" + retryAdvice + "\n\nE006: Failed to update firmware");
    EXPECT_EQ (toast(), "Failed to update firmware!");
    EXPECT_FALSE (flashHoldsTheFirmware());

    click();
    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    EXPECT_TRUE (shows ("1.0.14"));
    EXPECT_FALSE (shows ("Checking the firmware ..."));

    EXPECT_TRUE (log->find (c.toolSays)) << dump();
}

using Fault = DfuseDevice::Fault;

INSTANTIATE_TEST_SUITE_P (
    Faults, DfuFaultTest,
    testing::Values (
        DfuFaultCase { "WriteErrorStatus", Fault::writeError, 0x0504, incompleteAdvice,
                       "DFU state(10) = dfuERROR, status(3) = Device is unable to write memory" },
        DfuFaultCase { "VerifyErrorStatus", Fault::verifyError, 0x0504, incompleteAdvice,
                       "status(7) = Programmed memory failed verification" },
        DfuFaultCase { "MassEraseFails", Fault::eraseError, 0x0504, incompleteAdvice,
                       "dfu-util: Wrong state after command \"MASS_ERASE\" download" },
        DfuFaultCase { "AddressRefused", Fault::addressError, 0x0504, incompleteAdvice,
                       "dfu-util: Wrong state after command \"SET_ADDRESS\" download" },
        DfuFaultCase { "Stall", Fault::stall, 0x0504, incompleteAdvice, "dfu-util: Error during download" },
        DfuFaultCase { "GoneMidDownload", Fault::gone, 0x0504, notDetectedAdvice,
                       "dfuse_download: libusb_control_transfer returned -4 (LIBUSB_ERROR_NO_DEVICE)" }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
namespace
{
/** A file of the package or a tool taken away, and where the road then stops. */
struct MissingFileCase
{
    const char* label;
    const char* missing; // relative to the program's folder
    bool atSecondStage;  // the road starts at the main firmware's preparation, as a recovered board's does
    std::string detail;  // with @ for the program's folder
    std::string codeLine;
    bool notExecutable; // the file stays, but nobody may run it
};

void PrintTo (const MissingFileCase& c, std::ostream* os)
{
    *os << c.label;
}

class MissingFileRoadTest : public WorkflowRoadTest, public testing::WithParamInterface<MissingFileCase>
{
};
} // namespace

// A tool or image that is not there is named, with where it was looked for, before anything is written or
// even probed; the cable advice is no part of it, and "Retry" looks again.
TEST_P (MissingFileRoadTest, IsNamedBeforeAnythingIsWritten)
{
    const auto& c = GetParam();
    const testsupport::TempFolder noTools;
    const testsupport::ScopedPath path (noTools.path()); // an esptool installed on the machine must not count

    if (c.atSecondStage)
    {
        inDfuMode (1, testsupport::sentrox30.dfuPid, true);
        product::claimBoard (product::sentrox30(), dfuDevice);
    }
    else
    {
        plugInSentrox (&UsbWorld::sentrox30, testsupport::sentrox30.dfuPid);
    }

    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();
    if (c.notExecutable)
        std::filesystem::permissions (app.path() / c.missing,
                                      std::filesystem::perms::owner_exec |
                                          std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec,
                                      std::filesystem::perm_options::remove);
    else
        std::filesystem::remove_all (app.path() / c.missing);

    auto detail = c.detail;
    detail.replace (detail.find ('@'), 1, app.path().string());

    if (c.atSecondStage)
    {
        start (initially<PrepareUpdateFwState>());
    }
    else
    {
        start();
        ASSERT_TRUE (reach ("[Next]")) << dump();
        click();
    }

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_EQ (screen(),
               Texts ({ "Firmware Update Failed", detail + "\n\n" + retryAdvice + "\n\n" + c.codeLine,
                        "[Retry]", "[Help Center]" }));
    EXPECT_EQ (toast(), "A file the updater needs is missing!");
    EXPECT_TRUE (log->find (detail)) << dump();
    EXPECT_TRUE (espTool->runs().empty());
    EXPECT_TRUE (dfuTool->runs().empty());
    EXPECT_FALSE (flashHoldsTheFirmware());

    if (! c.atSecondStage)
    {
        click();
        ASSERT_TRUE (reach ("[Next]")) << dump();
        EXPECT_TRUE (
            shows ("1. Plug in the power cord and turn on your Sentrox 30.\n2. Connect your Sentrox 30 to "
                   "this computer using a USB-C cable, then press \"Next.\""))
            << dump();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Package, MissingFileRoadTest,
    testing::Values (
        MissingFileCase {
            "Esptool", "esptool", false,
            "esptool was not found: it is neither beside the updater (@/esptool) nor on the PATH. "
            "Install esptool (for example with pipx install esptool), or put it beside the updater, "
            "then try again.",
            "E001: Cannot detect wireless module", false },
        MissingFileCase {
            "EsptoolNotExecutable", "esptool", false,
            "esptool beside the updater (@/esptool) cannot be run: it is not executable. Make it "
            "executable (chmod +x), or reinstall it, then try again.",
            "E001: Cannot detect wireless module", true },
        MissingFileCase {
            "ModuleImage", "Images/sentrox-30/ESP32bin/esp32-fw.bin", false,
            "The firmware package of the Sentrox 30 is incomplete: esp32-fw.bin is not in "
            "@/Images/sentrox-30/ESP32bin. Reinstall the updater with its firmware package, then "
            "try again.",
            "E001: Cannot detect wireless module", false },
        // The main firmware's files are looked for before the module is written.
        MissingFileCase {
            "DfuUtil", "dfu-util", false,
            "dfu-util was not found beside the updater (@/dfu-util). Reinstall the updater, then try "
            "again.",
            "E005: Cannot detect DFU device", false },
        MissingFileCase {
            "DfuUtilNotExecutable", "dfu-util", false,
            "dfu-util beside the updater (@/dfu-util) cannot be run: it is not executable. Make "
            "it executable (chmod +x), or reinstall it, then try again.",
            "E005: Cannot detect DFU device", true },
        MissingFileCase {
            "MainImageAtTheSecondStage", "Images/sentrox-30/mcu-fw.bin", true,
            "The firmware package of the Sentrox 30 is incomplete: mcu-fw.bin is not in "
            "@/Images/sentrox-30. Reinstall the updater with its firmware package, then try again.",
            "E005: Cannot detect DFU device", false }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
namespace
{
struct RecoveryCase
{
    const char* label;
    const testsupport::Model& table;
    UsbWorld::Board (UsbWorld::*build) (int); // the board running, once written
    const ProductConfig& (*model)();
    const char* moduleRuns; // the module's version as the running Sentrox firmware reports it
    bool moduleWritten;
    bool twinRunning = false; // another board of the model runs on another port once it is identified
};

void PrintTo (const RecoveryCase& c, std::ostream* os)
{
    *os << c.label;
}

class RecoveryTest : public WorkflowRoadTest, public testing::WithParamInterface<RecoveryCase>
{
};
} // namespace

// A board left in DFU mode: identified by its DFU identity, told so, its firmware written again; then,
// running it, its module written only where it may be older, and the run ends on what the board reports.
TEST_P (RecoveryTest, ABoardLeftInDfuModeEndsFullyUpdated)
{
    const auto& c = GetParam();
    inDfuMode (1, c.table.dfuPid, true);
    pack (c.table, "1.0.14", "1.0.6");
    tools();
    restartRunning = [&]
    {
        if (c.table.cdcPids[0] == 0)
        {
            board = (world.*c.build) (1);
            return;
        }

        const std::scoped_lock lock (deviceMutex);
        plugInSentrox (c.build, c.table.dfuPid);
        device->setMcuVersion ("1.0.14");
        device->setEspVersion (c.moduleRuns);
    };
    writtenModuleVersion = "1.0.6";
    start();

    ASSERT_TRUE (reach ("[Next]")) << dump();
    click();

    const auto name = std::string (c.table.name);
    ASSERT_TRUE (reach ("In Firmware Update Mode")) << dump();

    if (c.twinRunning)
        (world.*c.build) (3);

    EXPECT_EQ (screen(),
               Texts ({ "In Firmware Update Mode",
                        "Your " + name +
                            " is in firmware update mode, so its firmware will be written again. Keep your " +
                            name + " connected via USB-C, then press \"Next.\"",
                        "[Next]", "[Help Center]" }));
    EXPECT_TRUE (log->find (fmt::format ("Product detected by DFU identity: {} ({:04X}:{:04X})", name,
                                         testsupport::makerVid, c.table.dfuPid)))
        << dump();
    click();

    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    EXPECT_TRUE (shows ("1.0.14"));
    click();

    if (c.moduleWritten)
    {
        ASSERT_TRUE (reach ("[Update Wireless Module]")) << dump();
        EXPECT_TRUE (shows ("1.0.6"));
        click();
    }

    ASSERT_TRUE (reach ("Firmware Updated")) << dump();
    EXPECT_TRUE (flashHoldsTheFirmware());
    EXPECT_EQ (product::detectedProduct.load(), &c.model());

    // Each write once: the main firmware's download, then the module's probe and write where it was due.
    const auto dfu = dfuTool->runs();
    const auto downloads = std::count_if (dfu.begin(), dfu.end(),
                                          [] (const auto& run)
                                          { return std::find (run.begin(), run.end(), "-D") != run.end(); });
    EXPECT_EQ (downloads, 1);
    const auto esp = espTool->runs();
    ASSERT_EQ (esp.size(), c.moduleWritten ? 2u : 0u);

    if (c.moduleWritten)
    {
        EXPECT_EQ (esp[1].at (2), board.espPort);
        const auto moduleFlash = testsupport::readFile (espTool->path().string() + ".flash");
        EXPECT_EQ (moduleFlash.substr (testsupport::moduleImages.back().offset, 5), "image");
    }

    // Nothing was asked of a control port before the board ran again, and the guard had nothing to guard.
    EXPECT_FALSE (log->find ("CDC: no device found"));
    EXPECT_FALSE (log->find ("MCU downgrade detected"));
}

INSTANTIATE_TEST_SUITE_P (
    Boards, RecoveryTest,
    testing::Values (RecoveryCase { "Sentrox30WithAnOlderModule", testsupport::sentrox30,
                                    &UsbWorld::sentrox30, &product::sentrox30, "1.0.5", true },
                     RecoveryCase { "Sentrox60WithItsModuleUpToDate", testsupport::sentrox60,
                                    &UsbWorld::sentrox60, &product::sentrox60, "1.0.6", false },
                     // A Tovik cannot tell its module's version: the module is written.
                     RecoveryCase { "TovikDuo", testsupport::tovikDuo, &UsbWorld::tovikDuo,
                                    &product::tovikDuo, "", true },
                     // The board waited for is the one written, not the other that already runs.
                     RecoveryCase { "TovikDuoBesideAnotherRunning", testsupport::tovikDuo,
                                    &UsbWorld::tovikDuo, &product::tovikDuo, "", true, true }),
    [] (const auto& info) { return std::string (info.param.label); });

// Written, the board does not run again at its place: E002 after the switched-off window, though another
// Sentrox 30 runs elsewhere; "Retry" only looks again, and finds it once it is back.
TEST_F (WorkflowRoadTest, ARecoveredBoardThatDoesNotComeBackIsE002)
{
    inDfuMode (1, testsupport::sentrox30.dfuPid, true);
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();
    restartRunning = [] {};
    start();

    for (const char* screenText : { "[Next]", "In Firmware Update Mode", "[Update Firmware]" })
    {
        ASSERT_TRUE (reach (screenText)) << screenText << dump();
        click();
    }

    // The other board's control port would answer for it if it were looked at; nothing does.
    ASSERT_TRUE (reach ("Waiting for the Sentrox 30 to restart ...")) << dump();
    world.sentrox30 (3);

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    const auto left = log->find ("Submitting leave request...");
    ASSERT_TRUE (left);
    EXPECT_GE (vl::clock::now() - left->time, 15s);
    EXPECT_LT (vl::clock::now() - left->time, 20s);
    EXPECT_EQ (screen().at (1),
               powerOnAdvice + "\n\n" + retryAdvice + "\n\nE002: Cannot detect the device via USB");
    EXPECT_EQ (toast(), "Cannot detect the device via USB!");
    EXPECT_TRUE (flashHoldsTheFirmware());
    EXPECT_TRUE (log->find ("Sentrox 30 did not come back running at its place after its firmware update"));
    EXPECT_FALSE (log->find ("Another device"));

    plugInSentrox (&UsbWorld::sentrox30, testsupport::sentrox30.dfuPid);
    device->setMcuVersion ("1.0.14");
    device->setEspVersion ("1.0.6");
    click();
    ASSERT_TRUE (reach ("Firmware Updated")) << dump();

    const auto dfu = dfuTool->runs();
    EXPECT_EQ (std::count_if (dfu.begin(), dfu.end(),
                              [] (const auto& run)
                              { return std::find (run.begin(), run.end(), "-D") != run.end(); }),
               1);
    EXPECT_TRUE (espTool->runs().empty());
}

//==============================================================================
namespace
{
struct AfterWriteCase
{
    const char* label;
    const char* mcuRuns; // the versions the board reports once it runs again; nullptr: its boot loader stays
    const char* moduleRuns;
    std::string screen; // the failure screen's body; empty: "Firmware Updated"
    std::string toast;
    std::string logLine;
    std::string retryShows; // a text of the screen "Retry" leads to
};

void PrintTo (const AfterWriteCase& c, std::ostream* os)
{
    *os << c.label;
}

class AfterWriteTest : public WorkflowRoadTest, public testing::WithParamInterface<AfterWriteCase>
{
};
} // namespace

// After the write the board has the last word: it runs the package's firmware, another one, an older module,
// or it stays in its boot loader.
TEST_P (AfterWriteTest, TheBoardsOwnVersionsDecide)
{
    const auto& c = GetParam();
    const bool neverLeaves = c.mcuRuns == nullptr;
    dfuFault = neverLeaves ? DfuseDevice::Fault::neverLeaves : DfuseDevice::Fault::none;
    inDfuMode (1, testsupport::sentrox30.dfuPid, true);
    product::claimBoard (product::sentrox30(), dfuDevice);
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();

    if (! neverLeaves)
        restartsAsSentrox (&UsbWorld::sentrox30, 1, testsupport::sentrox30.dfuPid, c.mcuRuns, c.moduleRuns);

    start (initially<PrepareUpdateFwState>());

    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    click();

    if (c.screen.empty())
    {
        ASSERT_TRUE (reach ("Firmware Updated")) << dump();
    }
    else
    {
        ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
        EXPECT_EQ (screen().at (1), c.screen);
        EXPECT_EQ (toast(), c.toast);
    }

    EXPECT_TRUE (flashHoldsTheFirmware());
    EXPECT_TRUE (log->find (c.logLine)) << dump();

    if (neverLeaves)
    {
        const auto left = log->find ("Submitting leave request...");
        ASSERT_TRUE (left);
        EXPECT_GE (vl::clock::now() - left->time, 120s);
    }

    if (! c.retryShows.empty())
    {
        click();
        ASSERT_TRUE (reach (c.retryShows)) << dump();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Outcomes, AfterWriteTest,
    testing::Values (
        AfterWriteCase { "OldFirmware", "1.0.12", "1.0.6",
                         "The Sentrox 30 restarted with firmware version 1.0.12, not version 1.0.14 that was "
                         "written.\n\n" +
                             retryAdvice + "\n\nE006: Failed to update firmware",
                         "Failed to update firmware!",
                         "Sentrox 30 runs main firmware 1.0.12 after its update, not 1.0.14 that was written",
                         "Make sure your Sentrox 30 is powered on and connected via USB-C." },
        AfterWriteCase {
            "OlderModule", "1.0.14", "1.0.5",
            "The Sentrox 30 restarted with wireless module version 1.0.5, older than version 1.0.6 "
            "that was written.\n\n" +
                retryAdvice + "\n\nE003: Failed to update wireless module",
            "Failed to update wireless module!",
            "Sentrox 30 runs wireless module 1.0.5, older than the package's 1.0.6",
            "[Update Wireless Module]" },
        AfterWriteCase {
            "StaysInDfuMode", nullptr, nullptr,
            "The Sentrox 30 did not leave firmware update mode after its firmware was written.\n\n" +
                retryAdvice + "\n\nE006: Failed to update firmware",
            "Failed to update firmware!",
            "Sentrox 30 did not leave DFU mode within 120 s of its firmware update", "[Update Firmware]" },
        // A version the board reports as no version is not held against the package: a warning, and done.
        AfterWriteCase {
            "UnreadableVersion", "", "1.0.6", "", "",
            "The main firmware version after the update cannot be read (the device reports \"\", "
            "the package holds \"1.0.14\"); it is not held against the package",
            "" }),
    [] (const auto& info) { return std::string (info.param.label); });

// The identified board left its running firmware and never showed its boot loader; another Sentrox 30's, on
// another port, is not taken for it: E005 once the switched-off window has passed.
TEST_F (WorkflowRoadTest, TheDriverCheckLooksOnlyAtTheBoardsPlace)
{
    plugInSentrox (&UsbWorld::sentrox30, testsupport::sentrox30.dfuPid);
    product::claimBoard (product::sentrox30(), board.hub);
    device.reset();
    world.remove (board.hub);
    inDfuMode (2, testsupport::sentrox30.dfuPid, true);
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();
    start (initially<CheckUsbDriverState>());

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_EQ (screen().at (1), powerOnAdvice + "\n\n" + retryAdvice + "\n\nE005: Cannot detect DFU device");
    EXPECT_TRUE (log->find ("Device not detected: no ESP32 and no DFU device (not powered on)")) << dump();
    EXPECT_FALSE (log->find ("DFU device found with driver installed"));
    EXPECT_TRUE (dfuTool->runs().empty());
}

// Two boards in DFU mode: which one to write cannot be told, so the model is not identified, and nothing is
// written.
TEST_F (WorkflowRoadTest, TwoBoardsInDfuModeAreTheUsualE001)
{
    inDfuMode (1, testsupport::sentrox30.dfuPid, true);
    std::string otherNode;
    world.addDfuDevice (world.rootHub(), 2, testsupport::tovikDuo.dfuPid, true, otherNode);
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();
    start (initially<PrepareUpdateCoreState>());

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();
    EXPECT_EQ (screen().at (1),
               powerOnAdvice + "\n\n" + retryAdvice + "\n\nE001: Cannot detect wireless module");
    EXPECT_TRUE (
        log->find ("Cannot tell which board in DFU mode to update: Sentrox 30 (7B3E:0504), Tovik Duo "
                   "(7B3E:0232); nothing is written"))
        << dump();
    EXPECT_EQ (product::detectedProduct.load(), nullptr);
    EXPECT_TRUE (espTool->runs().empty());
    EXPECT_TRUE (dfuTool->runs().empty());
}

namespace
{
struct RetryCase
{
    const char* label;
    bool inDfuMode;    // else the board runs
    bool otherRunning; // another board runs on another port
    std::string screen;
};

void PrintTo (const RetryCase& c, std::ostream* os)
{
    *os << c.label;
}

class RetryRoutingTest : public WorkflowRoadTest, public testing::WithParamInterface<RetryCase>
{
};
} // namespace

// A retry of the main firmware's stage: a board still in DFU mode goes on from the driver check, where a
// control port could never answer; a running one gets the "Update Firmware" prompt.
TEST_P (RetryRoutingTest, ABoardStillInDfuModeGoesToTheDriverCheck)
{
    const auto& c = GetParam();

    if (c.inDfuMode)
    {
        inDfuMode (1, testsupport::sentrox30.dfuPid, true);
        product::claimBoard (product::sentrox30(), dfuDevice);
    }
    else
    {
        plugInSentrox (&UsbWorld::sentrox30, testsupport::sentrox30.dfuPid);
        product::claimBoard (product::sentrox30(), board.hub);
    }

    if (c.otherRunning)
        world.sentrox60 (3);

    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();
    start (initially<RetryUpdateFwState>());

    ASSERT_TRUE (reach (c.screen)) << dump();
    EXPECT_EQ (log->find ("DFU device found with driver installed").has_value(), c.inDfuMode);
    EXPECT_FALSE (log->find ("CDC: no device found"));
}

INSTANTIATE_TEST_SUITE_P (
    Boards, RetryRoutingTest,
    testing::Values (RetryCase { "InDfuMode", true, false, "[Update Firmware]" },
                     RetryCase { "InDfuModeBesideAnotherRunningBoard", true, true, "[Update Firmware]" },
                     RetryCase { "Running", false, false,
                                 "Make sure your Sentrox 30 is powered on and connected "
                                 "via USB-C." }),
    [] (const auto& info) { return std::string (info.param.label); });

// Another Sentrox 30 in DFU mode on the computer's first port, listed before the identified one: the tool is
// pinned to the identified board's port, and the other's flash stays as it was.
TEST_F (WorkflowRoadTest, TheFirmwareGoesOnlyToTheIdentifiedBoardsDfuDevice)
{
    const auto otherFlash = flash.path() / "other.bin";
    const std::string otherFirmware (DfuseDevice::flashSize, '\x33');
    writeFile (otherFlash, otherFirmware);
    std::string otherNode;
    world.addDfuDevice (world.rootHub(), 1, testsupport::sentrox30.dfuPid, true, otherNode);
    DfuseDevice::Settings settings;
    settings.productId = testsupport::sentrox30.dfuPid;
    settings.flashFile = otherFlash;
    const DfuseDevice other (world.testbed(), otherNode, settings, [] {});

    inDfuMode (2, testsupport::sentrox30.dfuPid, true);
    product::claimBoard (product::sentrox30(), dfuDevice);
    restartsAsSentrox (&UsbWorld::sentrox30, 2, testsupport::sentrox30.dfuPid, "1.0.14", "1.0.6");
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();
    start (initially<PrepareUpdateFwState>());

    ASSERT_TRUE (reach ("[Update Firmware]")) << dump();
    click();
    ASSERT_TRUE (reach ("Firmware Updated")) << dump();
    EXPECT_TRUE (flashHoldsTheFirmware());
    EXPECT_TRUE (testsupport::readFile (otherFlash) == otherFirmware);
    EXPECT_EQ (dfuTool->runs().back().at (4), "1-2");
}

// A tool killed while it waits on a request leaves memory that can no longer be read; a null pointer is the
// same to the boot loader. It answers as the kernel does, keeps what it had, and goes on answering.
TEST_F (WorkflowRoadTest, TheBootLoaderRefusesARequestWhoseMemoryItCannotRead)
{
    inDfuMode (1, testsupport::sentrox30.dfuPid, true);
    const int fd = ::open (dfuNode.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (fd, 0) << dfuNode << ": " << std::strerror (errno);

    const auto refused = [fd] (unsigned long request)
    {
        errno = 0;
        return ::ioctl (fd, request, nullptr) == -1 && errno == EFAULT;
    };

    EXPECT_TRUE (refused (USBDEVFS_GET_CAPABILITIES));
    EXPECT_TRUE (refused (USBDEVFS_SUBMITURB));

    // DFU_GETSTATUS: six bytes from the interface.
    std::uint8_t transfer[8 + 6] = { 0xA1, 3, 0, 0, 0, 0, 6, 0 };
    usbdevfs_urb urb {};
    urb.type = USBDEVFS_URB_TYPE_CONTROL;
    urb.buffer = transfer;
    urb.buffer_length = sizeof transfer;
    ASSERT_EQ (::ioctl (fd, USBDEVFS_SUBMITURB, &urb), 0) << std::strerror (errno);

    EXPECT_TRUE (refused (USBDEVFS_REAPURBNDELAY));

    void* reaped = nullptr;
    ASSERT_EQ (::ioctl (fd, USBDEVFS_REAPURBNDELAY, &reaped), 0) << std::strerror (errno);
    EXPECT_EQ (reaped, &urb);
    EXPECT_EQ (urb.status, 0);
    EXPECT_EQ (urb.actual_length, 6);
    EXPECT_EQ (transfer[8], 0); // OK
    ::close (fd);
}

//==============================================================================
namespace
{
class SwapTest;

/** A Sentrox 30 detected on the connect screen, and another board put in its place, or the board taken away
    and another put in elsewhere, before a write. */
struct SwapCase
{
    const char* label;
    const char* lastButton; // the write's button, pressed after the swap
    void (*swap) (SwapTest& road);
    bool otherAtPlace; // else nothing of the board is at its place, and a retry looks again
    std::string codeLine;
    std::string logLine; // why nothing was written
};

void PrintTo (const SwapCase& c, std::ostream* os)
{
    *os << c.label;
}

class SwapTest : public WorkflowRoadTest, public testing::WithParamInterface<SwapCase>
{
public:
    // A Sentrox 60 running on the port where the Sentrox 30 was.
    static void runningSentrox60 (SwapTest& road) { road.unplugRunning (1); }

    // The Sentrox 30 unplugged, and a Sentrox 60 plugged into another port.
    static void runningSentrox60Elsewhere (SwapTest& road) { road.unplugRunning (3); }

    // The Sentrox 30 in DFU mode unplugged, a Sentrox 60 in DFU mode plugged in on its port.
    static void sentrox60InDfuMode (SwapTest& road) { road.unplugInDfuMode (1); }

    // ... or on another port.
    static void sentrox60InDfuModeElsewhere (SwapTest& road) { road.unplugInDfuMode (3); }

    // The running Sentrox 30 unplugged, a Sentrox 60 in DFU mode plugged in on its port.
    static void sentrox60InDfuModeForTheRunning (SwapTest& road) { road.unplugRunningForDfuMode(); }

private:
    void unplugRunning (int port)
    {
        device.reset();
        world.remove (board.hub);
        board = world.sentrox60 (port);
    }

    void unplugRunningForDfuMode()
    {
        device.reset();
        world.remove (board.hub);
        world.dfuMode (1, testsupport::sentrox60.dfuPid, true);
    }

    void unplugInDfuMode (int port)
    {
        world.remove (dfuDevice);
        world.dfuMode (port, testsupport::sentrox60.dfuPid, true);
    }
};
} // namespace

TEST_P (SwapTest, AnotherModelPutInBeforeAWriteIsNotWritten)
{
    const auto& c = GetParam();
    plugInSentrox (&UsbWorld::sentrox30, testsupport::sentrox30.dfuPid);
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    pack (testsupport::sentrox60, "1.0.14", "1.0.6");
    tools();
    start();

    for (const char* button : { "[Next]", "[Update Wireless Module]", "[Next]", "[Update Firmware]" })
    {
        ASSERT_TRUE (reach (button)) << button << dump();

        if (std::string (button) == c.lastButton)
            break;

        click();
    }

    const auto espRuns = espTool->runs().size();
    const auto dfuRuns = dfuTool->runs().size();
    c.swap (*this);
    click();

    ASSERT_TRUE (reach ("Firmware Update Failed")) << dump();

    if (c.otherAtPlace)
    {
        EXPECT_EQ (screen(),
                   Texts ({ "Firmware Update Failed",
                            "Another device was connected after the Sentrox 30 was detected, so nothing "
                            "was written to it. Quit the updater, then start it again with the device "
                            "you want to update connected.\n\n" +
                                retryAdvice + "\n\n" + c.codeLine,
                            "[Quit]", "[Help Center]" }));
        EXPECT_EQ (toast(), "Another device was connected!");
    }
    else
    {
        EXPECT_EQ (screen(), Texts ({ "Firmware Update Failed",
                                      powerOnAdvice + "\n\n" + retryAdvice + "\n\n" + c.codeLine, "[Retry]",
                                      "[Help Center]" }));
        EXPECT_EQ (toast(), "Cannot detect the device!");
    }

    EXPECT_EQ (espTool->runs().size(), espRuns);
    EXPECT_EQ (dfuTool->runs().size(), dfuRuns);
    EXPECT_TRUE (log->find (c.logLine)) << dump();
    EXPECT_EQ (product::detectedProduct.load(), &product::sentrox30());

    if (! c.otherAtPlace)
    {
        // The retry starts over where the board is looked for, and writes nothing while it is not there.
        click();
        ASSERT_TRUE (reach ("[Next]")) << dump();
        EXPECT_FALSE (shows ("Firmware Update Failed"));
        EXPECT_EQ (espTool->runs().size(), espRuns);
        EXPECT_EQ (dfuTool->runs().size(), dfuRuns);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Writes, SwapTest,
    testing::Values (
        // Another model in DFU mode is no unfinished update of the detected one.
        SwapCase { "BeforeThePreparation", "[Next]", &SwapTest::sentrox60InDfuModeForTheRunning, true,
                   "E001: Cannot detect wireless module",
                   "The board in DFU mode at 1-1 is a Sentrox 60 (7B3E:0502), not the detected Sentrox 30" },
        SwapCase {
            "BeforeTheModule", "[Update Wireless Module]", &SwapTest::runningSentrox60, true,
            "E001: Cannot detect wireless module",
            "Another device is attached: Sentrox 60 (7B3E:0501), not the detected Sentrox 30; nothing is "
            "written" },
        SwapCase {
            "BeforeTheModuleElsewhere", "[Update Wireless Module]", &SwapTest::runningSentrox60Elsewhere,
            false, "E001: Cannot detect wireless module",
            "The detected Sentrox 30 is not at its place 1-1 as its running firmware any more; nothing is "
            "written" },
        SwapCase {
            "BeforeTheMainFirmware", "[Update Firmware]", &SwapTest::sentrox60InDfuMode, true,
            "E005: Cannot detect DFU device",
            "Another device is attached: Sentrox 60 (7B3E:0502), not the detected Sentrox 30; nothing is "
            "written" },
        SwapCase { "BeforeTheMainFirmwareElsewhere", "[Update Firmware]",
                   &SwapTest::sentrox60InDfuModeElsewhere, false, "E005: Cannot detect DFU device",
                   "The detected Sentrox 30 is not at its place 1-1 as its DFU identity any more; nothing is "
                   "written" }),
    [] (const auto& info) { return std::string (info.param.label); });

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
        pack (testsupport::tovikRim, c.packageMcu, "1.0.6");
    }
    else
    {
        plugInSentrox (&UsbWorld::sentrox30, 0x0504);
        pack (testsupport::sentrox30, c.packageMcu, "1.0.6");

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
    const testsupport::DetectionUndo undo;
    product::claimBoard (product::sentrox30(), world.addAudio (hub, 1, 0x7B3E, 0x0503));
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
    inDfuMode (2, 0x0504, true); // already there: the check finds it at its first look
    product::detectedProduct = &product::sentrox30();
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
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

// A control port answers, but nothing identifies the model: "Retry" goes back to the "Update Firmware"
// prompt, and once the user has the board properly connected (its Bluetooth audio function there) "Next" goes
// on.
TEST_F (WorkflowRoadTest, RetryOnAnUnsupportedDeviceGoesBackToThePrompt)
{
    const auto hub = world.addHub (world.rootHub(), 1);
    world.addControlPort (hub, 2, testsupport::sentrox30.cdcPids[0], board.controlPort);
    device = std::make_unique<FakeDevice> (world.deviceEnd (board.controlPort));
    device->onDfuCommand ([] {});
    start (initially<StartUpdateFwState>());

    ASSERT_TRUE (reach ("[Next]")) << dump();
    click();
    ASSERT_TRUE (reach ("Unsupported Device")) << dump();
    EXPECT_EQ (screen(), Texts ({ "Unsupported Device",
                                  "The connected device is not a recognized Sentrox model. Please disconnect "
                                  "and reconnect your device, then try again.",
                                  "[Retry]", "[Help Center]" }));
    click();

    ASSERT_TRUE (reach ("[Next]")) << dump();
    EXPECT_TRUE (shows ("Update Firmware"));
    world.addAudio (hub, 1, testsupport::makerVid, 0x0503); // the Sentrox 30's Bluetooth audio
    click();
    ASSERT_TRUE (reach ("Entering firmware update mode ...")) << dump();
    EXPECT_EQ (product::detectedProduct.load(), &product::sentrox30());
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
    const char* pkexecAnswer; // a desktop user's authentication agent; none: root, who asks nobody
    std::string screen;       // a text the screen that follows shows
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
        std::filesystem::copy_file (SENTROX_ACCESS_RULE_HELPER, app.path() / "sentrox-access-rule");
        ::setenv ("SIM_UDEVADM", udevadm.path().c_str(), 1);

        if (GetParam().pkexecAnswer != nullptr)
        {
            ::setenv ("SIM_UDEV_RULES_READ_ONLY", "1", 1);
            ::setenv ("SIM_PKEXEC", pkexec.path().c_str(), 1);
        }
    }

    ~DriverRoadTest() override
    {
        for (const auto* name : { "SIM_UDEVADM", "SIM_PKEXEC", "SIM_UDEV_RULES_READ_ONLY" })
            ::unsetenv (name);
    }

    static std::string standin (const char* name)
    {
        return FakeTool::quoted ((std::filesystem::path (SENTROX_STANDINS_DIR) / name).string() + ".sh");
    }

    testsupport::TempFolder system { "system tools" };
    // The access rule lets this process open the device once udev re-triggers it.
    const FakeTool udevadm { system.path(), "udevadm", ". " + standin ("udevadm") };
    const FakeTool pkexec { system.path(), "pkexec",
                            std::string ("answer=") +
                                (GetParam().pkexecAnswer ? GetParam().pkexecAnswer : "") + "\n. " +
                                standin ("pkexec") };
};
} // namespace

// A DFU device the tool cannot drive yet gets its driver installed, and the workflow goes straight on; a
// desktop user who declines the rights gets E004 at once.
TEST_P (DriverRoadTest, AMissingDriverIsInstalledOrEndsInE004)
{
    const auto& c = GetParam();
    inDfuMode (1, testsupport::tovikStage.dfuPid, false);
    product::claimBoard (product::tovikStage(), dfuDevice);
    restartRunning = [this] { world.tovikStage(); };
    pack (testsupport::tovikStage, "3.0.1", "3.0.0");
    tools();

    start (initially<CheckUsbDriverState>());
    ASSERT_TRUE (reach ("Installing the USB driver ...")) << dump();
    const auto installing = vl::clock::now();
    auto expected = c.screen;

    if (const auto at = expected.find ('@'); at != std::string::npos)
        expected.replace (at, 1, app.path().string());

    ASSERT_TRUE (reach (expected)) << dump();
    EXPECT_EQ (pkexec.runs().size(), c.pkexecAnswer ? 1u : 0u);

    if (! c.screen.ends_with ("E004: Failed to install USB driver"))
    {
        // The tool drives the device through the node the rule gave it.
        click();
        ASSERT_TRUE (reach ("Firmware Updated")) << dump();
        EXPECT_TRUE (flashHoldsTheFirmware());
    }
    else
    {
        EXPECT_EQ (toast(), "Failed to install USB driver!");
        EXPECT_TRUE (udevadm.runs().empty());
        // Within the toast's 5 s, not after the scans' three minutes.
        EXPECT_LT (vl::clock::now() - installing, std::chrono::seconds (6));
        EXPECT_TRUE (log->find ("Cannot install the access rule for 7B3E:0222: the request for administrator "
                                "rights was dismissed. To install it by hand: sudo "));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Drivers, DriverRoadTest,
    testing::Values (DriverCase { "InstalledByRoot", nullptr, "[Update Firmware]" },
                     DriverCase { "InstalledWithTheRights", "accept", "[Update Firmware]" },
                     // The reason and the command that would work, @ standing for the program's folder.
                     DriverCase { "RightsDeclined", "decline",
                                  "The device in update mode could not be made usable: the request for "
                                  "administrator rights was dismissed. To do it by hand, run sudo "
                                  "'@/sentrox-access-rule' 7b3e 0222 in a terminal, then press Retry.\n\n" +
                                      retryAdvice + "\n\nE004: Failed to install USB driver" }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
namespace
{
class EarlyRightsTest : public DriverRoadTest
{
};
} // namespace

// A desktop user whom no rule lets open the board in update mode is asked for the rights on the first
// stage's check, before the module is written: a refusal is E004 with nothing written and the board running.
TEST_P (EarlyRightsTest, TheRightsAreAskedForBeforeAnythingIsWritten)
{
    const auto& c = GetParam();
    plugInSentrox (&UsbWorld::sentrox30, testsupport::sentrox30.dfuPid);
    pack (testsupport::sentrox30, "1.0.14", "1.0.6");
    tools();
    start();

    ASSERT_TRUE (reach ("[Next]")) << dump();
    click();
    auto expected = c.screen;

    if (const auto at = expected.find ('@'); at != std::string::npos)
        expected.replace (at, 1, app.path().string());

    ASSERT_TRUE (reach (expected)) << dump();
    EXPECT_EQ (pkexec.runs().size(), 1u);
    const auto rule = rules.path() / "70-sentrox-firmware-updater-7b3e-0504.rules";

    if (c.screen == "[Update Wireless Module]")
    {
        EXPECT_EQ (pkexec.runs()[0].back(), "0504");
        EXPECT_TRUE (std::filesystem::is_regular_file (rule));
        // Only the module's probe ran: nothing is written yet.
        ASSERT_EQ (espTool->runs().size(), 1u);
        EXPECT_EQ (espTool->runs()[0].back(), "read_mac");
        return;
    }

    EXPECT_EQ (toast(), "Failed to install USB driver!");
    EXPECT_TRUE (espTool->runs().empty());
    EXPECT_TRUE (dfuTool->runs().empty());
    EXPECT_EQ (pendingDfuPid.load(), 0) << "the board was told to enter DFU mode";
    EXPECT_EQ (bootLoader, nullptr);
    EXPECT_FALSE (std::filesystem::exists (rule));
    EXPECT_TRUE (
        log->find ("Cannot install the access rule for 7B3E:0504: the request for administrator rights "
                   "was dismissed. To install it by hand: sudo "));

    // Retry starts again at the connect screen.
    click();
    ASSERT_TRUE (reach ("[Next]")) << dump();
}

INSTANTIATE_TEST_SUITE_P (Rights, EarlyRightsTest,
                          testing::Values (DriverCase { "Accepted", "accept", "[Update Wireless Module]" },
                                           DriverCase { "Declined", "decline",
                                                        "The device in update mode could not be made usable: "
                                                        "the request for administrator rights was dismissed. "
                                                        "To do it by hand, run sudo '@/sentrox-access-rule' "
                                                        "7b3e 0504 in a terminal, then press Retry.\n\n" +
                                                            retryAdvice +
                                                            "\n\nE004: Failed to install USB driver" }),
                          [] (const auto& info) { return std::string (info.param.label); });
