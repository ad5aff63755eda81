// Runs a command on a simulated computer with the maker's boards attached, which it and everything it
// starts see as the computer's USB devices until it ends, and plays those boards:
//   sentrox-simulator [option]... <board>... -- <command> [argument...]
// Boards, each on the next port of the root hub: sentrox-30, sentrox-60, tovik-stage, tovik-duo, tovik-rim,
// dfu-<pid> (a drivable DFU-mode device, pid in hex), dfu-<pid>-locked (one this process may not open) and
// esp32-s3-board (another maker's ESP32-S3 development board: its serial port alone, on the port itself).
// A Sentrox board's firmware answers on its control port and, on the DFU command, restarts: its functions
// go, and a moment later its DFU-mode device is there. Any board goes into DFU mode as a user's hands put it
// there (powered off, then on with the button held) on SIGUSR1, or on a line typed on a terminal; the same
// hands plug a board that was pulled out back in, in DFU mode where its main firmware's write was cut. A
// board that has been written leaves DFU mode and, a moment later, runs again. Options:
//   --mcu-version V      what the main firmware reports (1.0.12)
//   --written-mcu-version V  what it reports once its boot loader has been written and left (--mcu-version)
//   --esp-version V      what the firmware reports for the wireless module (1.0.5)
//   --restart-delay MS   from leaving the running firmware to the DFU-mode device, and back (1000)
//   --module-flash FILE  the wireless module's flash as the esptool stand-in writes it (none)
//   --written-esp-version V  what the firmware reports for the wireless module once FILE holds its
//                        application image (--esp-version)
//   --starts N           the command is started N times, one after another, on the same computer (1)
//   --fault F            any number of: no-control-port, silent-control-port, dfu-not-acked,
//                        dfu-never-appears (the board goes dark), dfu-ignored (acknowledged, nothing
//                        happens), driver-missing (the DFU-mode device needs its access rule first),
//                        unplug-during-module-write (the boards go from the computer when the tool's
//                        stand-in, told so by SIM_UNPLUG_DURING, signals SIGUSR2 mid-write; the DFU tool's
//                        stand-in signals SIGURG for its leave request, which every board in DFU mode takes),
//                        control-port-gone-during-version-query (the second MCU version query, the second
//                        stage's detection, gets half its answer, then the board is pulled out),
//                        control-port-gone-during-dfu-command (half an ack, then the board restarts into DFU
//                        mode, its control port gone while it answers), swap-board (the user's hands unplug
//                        the board and plug in the other model of its family, instead of putting it into DFU
//                        mode), left-in-dfu-mode (the board starts in its boot loader: an update that did not
//                        finish cut its main firmware);
//                        of the DFU-mode device, at the third data block of a download: dfu-write-error,
//                        dfu-verify-error (an error status), dfu-erase-error (the mass erase fails),
//                        dfu-address-error (the address pointer refused), dfu-stall (the request stalls),
//                        unplug-during-dfu-write (the board gone from the bus), dfu-never-leaves (the leave
//                        request acknowledged, the device stays), dfu-wrong-identity (the DFU-mode device
//                        shows the identity of another model of its family); after the write:
//                        restarts-with-old-firmware (the board runs again with the main firmware it had),
//                        never-comes-back (it leaves DFU mode, and nothing of it comes back)
//   --dfu-flash FILE     the DFU-mode device's flash image (dfu-flash.bin in the working folder); a board on
//                        another port than the first keeps its own beside it, named with the place of its
//                        DFU-mode device (dfu-flash.1-2.bin)
//   --dfu-poll-timeout MS  the wait the DFU-mode device asks for after each download (0)

#include "DfuseDevice.h"
#include "FakeDevice.h"
#include "UsbPreload.h"
#include "UsbWorld.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t handsSignalled = 0;
volatile std::sig_atomic_t unplugSignalled = 0;
volatile std::sig_atomic_t leaveSignalled = 0;
std::atomic<bool> handsTyped { false };

// The vendor of every board's DFU-mode device.
constexpr std::uint16_t makerVid = 0x7B3E;

struct Model
{
    const char* name;
    const char* label;
    std::uint16_t audioVid, audioPid;
    std::uint16_t controlPid; // 0: no control port (the Tovik family)
    std::uint16_t dfuPid;
    std::uint16_t otherDfuPid; // another model's of its family, for the wrong identity
};

constexpr Model models[] = {
    { "sentrox-30", "Sentrox 30", 0x7B3E, 0x0503, 0x0507, 0x0504, 0x0502 },
    { "sentrox-60", "Sentrox 60", 0x7B3E, 0x0501, 0x0506, 0x0502, 0x0504 },
    { "tovik-stage", "Tovik Stage", 0x0D8C, 0x0033, 0, 0x0222, 0x0232 },
    { "tovik-duo", "Tovik Duo", 0x7B3E, 0x0231, 0, 0x0232, 0x0252 },
    { "tovik-rim", "Tovik Rim", 0x7B3E, 0x0251, 0, 0x0252, 0x0222 },
};

struct Scenario
{
    std::string mcuVersion = "1.0.12";
    std::string writtenMcuVersion;
    std::string espVersion = "1.0.5";
    std::chrono::milliseconds restartDelay { 1000 };
    std::set<std::string> faults;
    std::string dfuFlash = "dfu-flash.bin";
    std::uint32_t dfuPollTimeoutMs = 0;
    std::string moduleFlash;
    std::string writtenEspVersion;
    int starts = 1;

    bool has (const char* fault) const { return faults.contains (fault); }
};

const std::set<std::string> knownFaults { "no-control-port",
                                          "silent-control-port",
                                          "dfu-not-acked",
                                          "dfu-never-appears",
                                          "dfu-ignored",
                                          "driver-missing",
                                          "unplug-during-module-write",
                                          "unplug-during-dfu-write",
                                          "control-port-gone-during-version-query",
                                          "control-port-gone-during-dfu-command",
                                          "dfu-write-error",
                                          "dfu-verify-error",
                                          "dfu-erase-error",
                                          "dfu-address-error",
                                          "dfu-stall",
                                          "dfu-never-leaves",
                                          "dfu-wrong-identity",
                                          "swap-board",
                                          "left-in-dfu-mode",
                                          "restarts-with-old-firmware",
                                          "never-comes-back" };

/** The DFU-mode device's fault that the scenario names, if any. */
sim::DfuseDevice::Fault dfuFault (const Scenario& scenario)
{
    using Fault = sim::DfuseDevice::Fault;
    const std::pair<const char*, Fault> faults[] = {
        { "dfu-write-error", Fault::writeError },
        { "dfu-verify-error", Fault::verifyError },
        { "dfu-erase-error", Fault::eraseError },
        { "dfu-address-error", Fault::addressError },
        { "dfu-stall", Fault::stall },
        { "unplug-during-dfu-write", Fault::gone },
        { "dfu-never-leaves", Fault::neverLeaves },
    };

    for (const auto& [name, fault] : faults)
        if (scenario.has (name))
            return fault;

    return Fault::none;
}

/** The flash image of the DFU-mode device on this port of the root hub: the scenario's for the first port, so
    that one board's roads find it where they always did; for another, one of its own beside it, named with
    the device's place ("dfu-flash.1-2.bin"). */
std::filesystem::path flashFileFor (const Scenario& scenario, int port)
{
    if (port == 1)
        return scenario.dfuFlash;

    std::filesystem::path file (scenario.dfuFlash);
    return file.replace_filename (
        fmt::format ("{}.1-{}{}", file.stem().string(), port, file.extension().string()));
}

/** A DFU-mode device in the world, with the boot loader behind its node. */
std::unique_ptr<sim::DfuseDevice> startBootLoader (sim::UsbWorld& world, const std::string& node,
                                                   std::uint16_t pid, int port, const Scenario& scenario,
                                                   sim::DfuseDevice::Fault fault, std::function<void()> gone,
                                                   std::function<void()> left)
{
    sim::DfuseDevice::Settings settings;
    settings.productId = pid;
    settings.flashFile = flashFileFor (scenario, port);
    settings.pollTimeoutMs = scenario.dfuPollTimeoutMs;
    settings.fault = fault;
    return std::make_unique<sim::DfuseDevice> (world.testbed(), node, settings, std::move (gone),
                                               std::move (left));
}

/** Whether an access rule in the simulated computer's rules directory names the identity, as the one the
    helper writes does: udev applies it to the device as it appears. */
bool ruleGrants (std::uint16_t vid, std::uint16_t pid)
{
    const auto* folder = std::getenv ("SIM_UDEV_RULES_DIR");
    std::error_code error;

    if (folder == nullptr)
        return false;

    const auto match = fmt::format ("ATTR{{idVendor}}==\"{:04x}\", ATTR{{idProduct}}==\"{:04x}\"", vid, pid);

    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
    {
        if (entry.path().extension() != ".rules")
            continue;

        std::ifstream in (entry.path());
        const std::string text { std::istreambuf_iterator<char> (in), {} };

        if (text.find (match) != std::string::npos)
            return true;
    }

    return false;
}

/** The other model of the same family, which a user may plug in by mistake. */
const Model& otherModelOf (const Model& model)
{
    const auto* wanted = model.controlPid != 0 ? (model.audioPid == 0x0503 ? "sentrox-60" : "sentrox-30")
                                               : (model.audioPid == 0x0231 ? "tovik-rim" : "tovik-duo");
    return *std::find_if (std::begin (models), std::end (models),
                          [&] (const Model& m) { return std::strcmp (m.name, wanted) == 0; });
}

/** A board of one of the models, from its running firmware to its DFU mode. */
class Board
{
public:
    Board (sim::UsbWorld& w, const Model& m, int p, const Scenario& s)
        : world (w), model (&m), port (p), scenario (s)
    {
        if (scenario.has ("left-in-dfu-mode"))
        {
            firmwareCut = true;
            enterDfuMode();
        }
        else
        {
            plugIn();
        }
    }

    /** Moves the board on; called on the simulator's own thread, the only one that changes the world. */
    void step (bool hands)
    {
        if (pulledOut.exchange (false))
            unplug();

        if (dfuCommanded.exchange (false) && ! scenario.has ("dfu-ignored"))
            leaveRunningFirmware();

        noteModuleWrite();

        if (hands && unplugged)
        {
            // Plugged back in: a main firmware whose write was cut keeps the board in its boot loader.
            say ("plugged back in", "");

            if (firmwareCut)
                enterDfuMode();
            else
                plugIn();
        }
        else if (hands && scenario.has ("swap-board") && ! swapped)
        {
            swapped = true;
            const auto& other = otherModelOf (*model);
            unplug();
            say ("swapped for", std::string (" a ") + other.label);
            model = &other;
            port += 8; // a fresh place on the hub: the old one keeps what the world leaves of it
            plugIn();
        }
        else if (hands)
        {
            leaveRunningFirmware();
        }

        if (dfuModeAt && Clock::now() >= *dfuModeAt)
        {
            dfuModeAt.reset();
            enterDfuMode();
        }

        // The boot loader starts the new firmware: the DFU-mode device goes, and the board runs again.
        if (leftDfuMode.exchange (false) && ! dfuDevice.empty())
        {
            world.pullOut (dfuDevice);
            dfuDevice.clear();
            firmwareCut = false;
            firmwareWritten = true;
            say ("left DFU mode", "");

            if (! scenario.has ("never-comes-back"))
                runningAt = Clock::now() + scenario.restartDelay;
        }

        if (runningAt && Clock::now() >= *runningAt)
        {
            runningAt.reset();
            plugIn();
        }
    }

    /** The DFU tool's stand-in, which writes no device, says that it sent the leave request: a boot loader
        there takes it as its own, as the real tool's reaches it. */
    void leaveRequested()
    {
        if (! dfuDevice.empty() && dfuFault (scenario) != sim::DfuseDevice::Fault::neverLeaves)
            leftDfuMode = true;
    }

    /** The cable pulled: whatever of the board is there goes, and nothing comes back. */
    void unplug()
    {
        firmware.reset();

        for (auto* device : { &running, &dfuDevice })
        {
            if (! device->empty())
                world.pullOut (*device);

            device->clear();
        }

        dfuModeAt.reset();
        runningAt.reset();
        unplugged = true;

        // A write the cable cut leaves the main firmware incomplete.
        if (cutMidWrite.exchange (false))
            firmwareCut = true;

        say ("unplugged", "");
    }

private:
    void plugIn()
    {
        const auto& model = *this->model;
        const auto controlPid = scenario.has ("no-control-port") ? std::uint16_t (0) : model.controlPid;
        const auto board = model.controlPid != 0 ? world.sentrox (port, model.audioPid, controlPid)
                                                 : world.tovik (port, model.audioVid, model.audioPid);
        running = board.hub;
        unplugged = false;

        if (! board.controlPort.empty())
            startFirmware (world.deviceEnd (board.controlPort));

        say ("attached", board.controlPort.empty() ? ""
                                                   : fmt::format (", control port {}, wireless module {}",
                                                                  board.controlPort, board.espPort));
    }

    /** The board in its boot loader, under its model's DFU identity. */
    void enterDfuMode()
    {
        const auto pid = scenario.has ("dfu-wrong-identity") ? model->otherDfuPid : model->dfuPid;
        const bool drivable = ! scenario.has ("driver-missing") || ruleGrants (makerVid, pid);
        const auto dfuMode = world.dfuMode (port, pid, drivable);
        dfuDevice = dfuMode.devices.front();
        unplugged = false;
        auto fault = dfuFault (scenario);

        // The cable is pulled once; written again, the board keeps its connection.
        if (fault == sim::DfuseDevice::Fault::gone && pulledMidWrite)
            fault = sim::DfuseDevice::Fault::none;

        bootLoader = startBootLoader (
            world, dfuMode.dfuNode, pid, port, scenario, fault,
            [this]
            {
                pulledMidWrite = true;
                cutMidWrite = true;
                pulledOut = true;
            },
            [this] { leftDfuMode = true; });
        say ("in DFU mode", fmt::format (" as 7b3e:{:04x}{}", pid, drivable ? "" : ", without its driver"));
    }

    /** Once the stand-in has written the module's application image, the firmware reports the version
        written. */
    void noteModuleWrite()
    {
        std::error_code error;

        if (moduleWritten || scenario.moduleFlash.empty() ||
            std::filesystem::file_size (scenario.moduleFlash, error) <= applicationOffset || error)
            return;

        moduleWritten = true;
        say ("had its wireless module written", "");

        if (firmware)
            firmware->setEspVersion (moduleVersion());
    }

    std::string firmwareVersion() const
    {
        return firmwareWritten && ! scenario.has ("restarts-with-old-firmware") &&
                       ! scenario.writtenMcuVersion.empty()
                   ? scenario.writtenMcuVersion
                   : scenario.mcuVersion;
    }

    std::string moduleVersion() const
    {
        return moduleWritten && ! scenario.writtenEspVersion.empty() ? scenario.writtenEspVersion
                                                                     : scenario.espVersion;
    }

    void startFirmware (int deviceEnd)
    {
        firmware = std::make_unique<sim::FakeDevice> (deviceEnd);
        firmware->setMcuVersion (firmwareVersion());
        firmware->setEspVersion (moduleVersion());
        firmware->onDfuCommand (
            [this]
            {
                say ("got the DFU command", "");
                dfuCommanded = true;
            });

        if (scenario.has ("silent-control-port"))
            firmware->setBehaviour (sim::FakeDevice::Behaviour::silent);

        // Half an answer, then the line goes: the cable pulled during the second stage's detection, or the
        // board restarting before its ack is out.
        constexpr std::size_t halfAnswer = 10;

        if (scenario.has ("control-port-gone-during-version-query"))
            firmware->vanishMidAnswer ([queries = 0] (const sim::FakeDevice::Bytes& request) mutable
                                       { return request[2] == 0x7E && request[7] == 0x01 && ++queries == 2; },
                                       halfAnswer,
                                       [this]
                                       {
                                           say ("hung up mid-answer to the MCU version query", "");
                                           pulledOut = true;
                                       });

        if (scenario.has ("control-port-gone-during-dfu-command"))
            firmware->vanishMidAnswer (
                [] (const sim::FakeDevice::Bytes& request) { return request[2] == 0x7F; }, halfAnswer,
                [this]
                {
                    say ("hung up mid-ack to the DFU command", "");
                    dfuCommanded = true;
                });

        if (scenario.has ("dfu-not-acked"))
        {
            // Answers the version queries only.
            firmware->setResponder (
                [mcu = firmwareVersion(), esp = moduleVersion()] (
                    const sim::FakeDevice::Bytes& request) -> std::optional<sim::FakeDevice::Bytes>
                {
                    if (request[2] == 0x7F)
                        return std::nullopt;

                    return sim::FakeDevice::answerTo (
                        request, sim::FakeDevice::payloadOf (request[7] == 0x03 ? esp : mcu));
                });
        }
    }

    void leaveRunningFirmware()
    {
        if (running.empty())
            return;

        firmware.reset();
        world.remove (running);
        running.clear();
        say ("left its running firmware", "");

        if (! scenario.has ("dfu-never-appears"))
            dfuModeAt = Clock::now() + scenario.restartDelay;
    }

    void say (const char* what, const std::string& detail) const
    {
        std::fprintf (stderr, "sentrox-simulator: %s on port %d %s%s\n", model->label, port, what,
                      detail.c_str());
    }

    sim::UsbWorld& world;
    const Model* model; // the other model of the family once swapped
    int port;
    const Scenario& scenario;
    std::string running; // the hub of the running functions; empty once they are gone
    std::unique_ptr<sim::FakeDevice> firmware;
    std::atomic<bool> dfuCommanded { false };
    std::optional<Clock::time_point> dfuModeAt;
    std::string dfuDevice;                        // the DFU-mode device; empty while there is none
    std::unique_ptr<sim::DfuseDevice> bootLoader; // behind the DFU-mode device's node, once there was one
    std::atomic<bool> pulledOut { false };        // set on the device's thread, acted on in step()
    std::atomic<bool> leftDfuMode { false };      // set on the boot loader's thread, acted on in step()
    std::atomic<bool> cutMidWrite { false };      // likewise, when the cable went mid-download
    std::atomic<bool> pulledMidWrite { false };
    std::optional<Clock::time_point> runningAt; // when the written board runs again
    bool swapped = false;
    bool unplugged = false;
    bool firmwareCut = false; // its main firmware's write began and never completed
    bool moduleWritten = false;
    bool firmwareWritten = false; // its boot loader was written and left

    // The module's application image goes last, at this offset.
    static constexpr std::uintmax_t applicationOffset = 0x10000;
};

bool addDfuBoard (sim::UsbWorld& world, const std::string& name, int port, const Scenario& scenario,
                  std::vector<std::unique_ptr<sim::DfuseDevice>>& bootLoaders)
{
    if (! name.starts_with ("dfu-") || name.size() < 8)
        return false;

    const auto pid = static_cast<std::uint16_t> (std::strtoul (name.substr (4, 4).c_str(), nullptr, 16));
    const auto board = world.dfuMode (port, pid, ! name.ends_with ("-locked"));
    bootLoaders.push_back (
        startBootLoader (world, board.dfuNode, pid, port, scenario, dfuFault (scenario), {}, {}));
    return true;
}

/** Another maker's ESP32-S3 board: nothing of the maker's, only its own serial port, which esptool would
    write as readily as a Sentrox's module. */
bool addForeignEspBoard (sim::UsbWorld& world, const std::string& name, int port)
{
    if (name != "esp32-s3-board")
        return false;

    std::string portName;
    world.addEspModule (world.rootHub(), port, portName);
    std::fprintf (stderr, "sentrox-simulator: ESP32-S3 board on port %d attached, serial port %s\n", port,
                  portName.c_str());
    return true;
}

void onHandsSignal (int)
{
    handsSignalled = 1;
}

void onUnplugSignal (int)
{
    unplugSignalled = 1;
}

void onLeaveSignal (int)
{
    leaveSignalled = 1;
}

/** The stand-ins learn from the environment which write to stop midway and whom to tell. */
void announceUnplugFaults (const Scenario& scenario)
{
    std::string writes;

    for (const auto* write : { "module-write" })
        if (scenario.faults.contains (std::string ("unplug-during-") + write))
        {
            if (! writes.empty())
                writes += ' ';

            writes += write;
        }

    if (writes.empty())
        return;

    ::setenv ("SIM_UNPLUG_DURING", writes.c_str(), 1);
}

/** On a terminal, each line typed stands for the user's hands putting the boards into DFU mode. */
void listenForTypedHands()
{
    if (::isatty (STDIN_FILENO) == 0)
        return;

    std::fprintf (stderr, "sentrox-simulator: press Enter here to put the boards into DFU mode by hand\n");
    std::thread (
        []
        {
            for (std::string line; std::getline (std::cin, line);)
                handsTyped = true;
        })
        .detach();
}

int usage()
{
    std::fprintf (stderr, "usage: sentrox-simulator [--mcu-version V] [--esp-version V] [--restart-delay MS] "
                          "[--fault F]... <board>... -- <command> [argument...]\n");
    return 2;
}

/** The processes whose parent is this one, read from /proc. */
std::vector<pid_t> ownChildren()
{
    std::vector<pid_t> children;
    const auto self = ::getpid();
    DIR* proc = ::opendir ("/proc");

    if (proc == nullptr)
        return children;

    while (const auto* entry = ::readdir (proc))
    {
        const pid_t pid = std::atoi (entry->d_name);

        if (pid <= 0)
            continue;

        // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after the last ')'.
        std::ifstream stat (fmt::format ("/proc/{}/stat", pid));
        std::string line;
        std::getline (stat, line);
        const auto nameEnd = line.rfind (')');

        if (nameEnd == std::string::npos)
            continue;

        char state = 0;
        pid_t parent = 0;

        if (std::sscanf (line.c_str() + nameEnd + 1, " %c %d", &state, &parent) == 2 && parent == self)
            children.push_back (pid);
    }

    ::closedir (proc);
    return children;
}

/** The world ends with the command and what it left running. The program ends only once the tool run it
    had begun has ended, so normally nothing is left; what is left came to this process, its subreaper, and
    may still talk to the devices, as on a real computer, where it would finish: the boards go on answering
    until it has ended by itself. */
void waitForWhatTheCommandLeftRunning (std::vector<std::unique_ptr<Board>>& boards)
{
    bool told = false;

    for (;;)
    {
        // Those that have ended are reaped first: only one still running counts.
        while (::waitpid (-1, nullptr, WNOHANG) > 0)
        {
        }

        const auto children = ownChildren();

        if (children.empty())
            return;

        if (! told)
        {
            std::string names;

            for (const auto pid : children)
            {
                std::ifstream comm (fmt::format ("/proc/{}/comm", pid));
                std::string name;
                std::getline (comm, name);
                names += fmt::format (" {} ({})", pid, name);
            }

            std::fprintf (stderr,
                          "sentrox-simulator: the command ended; %zu of its processes still run, waiting "
                          "for them:%s\n",
                          children.size(), names.c_str());
            told = true;
        }

        for (auto& board : boards)
            board->step (false);

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}
} // namespace

int main (int argc, char** argv)
{
    sim::runWithUsbPreload (SENTROX_USB_PRELOAD, argv);

    Scenario scenario;
    std::vector<std::string> boardNames;
    int next = 1;

    for (; next < argc && std::strcmp (argv[next], "--") != 0; ++next)
    {
        const std::string option = argv[next];
        const bool hasValue = next + 1 < argc;

        if (option == "--mcu-version" && hasValue)
            scenario.mcuVersion = argv[++next];
        else if (option == "--esp-version" && hasValue)
            scenario.espVersion = argv[++next];
        else if (option == "--restart-delay" && hasValue)
            scenario.restartDelay = std::chrono::milliseconds (std::atoi (argv[++next]));
        else if (option == "--dfu-flash" && hasValue)
            scenario.dfuFlash = argv[++next];
        else if (option == "--module-flash" && hasValue)
            scenario.moduleFlash = argv[++next];
        else if (option == "--written-mcu-version" && hasValue)
            scenario.writtenMcuVersion = argv[++next];
        else if (option == "--written-esp-version" && hasValue)
            scenario.writtenEspVersion = argv[++next];
        else if (option == "--starts" && hasValue)
            scenario.starts = std::max (1, std::atoi (argv[++next]));
        else if (option == "--dfu-poll-timeout" && hasValue)
            scenario.dfuPollTimeoutMs = static_cast<std::uint32_t> (std::atoi (argv[++next]));
        else if (option == "--fault" && hasValue && knownFaults.contains (argv[next + 1]))
            scenario.faults.insert (argv[++next]);
        else if (option.starts_with ("--"))
            return usage();
        else
            boardNames.push_back (option);
    }

    if (next + 1 >= argc)
        return usage();

    // Before any thread of the world's runs.
    announceUnplugFaults (scenario);

    sim::UsbWorld world;
    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::unique_ptr<sim::DfuseDevice>> bootLoaders; // of the boards that start in DFU mode

    for (std::size_t i = 0; i < boardNames.size(); ++i)
    {
        const int port = static_cast<int> (i) + 1;
        const auto& name = boardNames[i];
        const auto* model = std::find_if (std::begin (models), std::end (models),
                                          [&] (const Model& m) { return name == m.name; });

        if (model != std::end (models))
            boards.push_back (std::make_unique<Board> (world, *model, port, scenario));
        else if (! addDfuBoard (world, name, port, scenario, bootLoaders) &&
                 ! addForeignEspBoard (world, name, port))
        {
            std::fprintf (stderr, "sentrox-simulator: unknown board '%s'\n", name.c_str());
            return 2;
        }
    }

    std::signal (SIGUSR1, onHandsSignal);
    std::signal (SIGUSR2, onUnplugSignal);
    std::signal (SIGURG, onLeaveSignal);
    // Whom the stand-ins tell what a device would have seen: a board pulled out, a leave request.
    ::setenv ("SIM_PID", std::to_string (::getpid()).c_str(), 1);
    listenForTypedHands();

    // What the command leaves running when it ends comes here rather than to init (see below).
    ::prctl (PR_SET_CHILD_SUBREAPER, 1);

    const auto startCommand = [&]
    {
        const pid_t started = ::fork();

        if (started == 0)
        {
            ::execvp (argv[next + 1], argv + next + 1);
            std::perror ("sentrox-simulator: cannot run the command");
            ::_exit (127);
        }

        return started;
    };

    pid_t child = startCommand();

    if (child < 0)
        return 1;

    int status = 0;

    for (int startsLeft = scenario.starts - 1;;)
    {
        const auto ended = ::waitpid (child, &status, WNOHANG);

        if (ended < 0 && errno != EINTR)
            return 1;

        // As a user starts the program again, with the boards as the last run left them.
        if (ended == child && startsLeft > 0)
        {
            --startsLeft;
            std::fprintf (stderr, "sentrox-simulator: the command ended; starting it again\n");
            child = startCommand();

            if (child < 0)
                return 1;

            continue;
        }

        if (ended == child)
            break;

        const bool hands = handsSignalled != 0 || handsTyped.exchange (false);
        handsSignalled = 0;

        if (unplugSignalled != 0)
        {
            unplugSignalled = 0;

            for (auto& board : boards)
                board->unplug();
        }

        if (leaveSignalled != 0)
        {
            leaveSignalled = 0;

            for (auto& board : boards)
                board->leaveRequested();
        }

        for (auto& board : boards)
            board->step (hands);

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    waitForWhatTheCommandLeftRunning (boards);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
