// Runs a command inside a simulated USB world, which it and everything it starts see as the computer's
// USB devices until it ends:
//   usb-world-run <board>... -- <command> [argument...]
// Boards, each on the next port of the root hub: sentrox30, sentrox60, tovik-stage, tovik-duo, tovik-rim,
// dfu-<pid> (a drivable DFU-mode device, pid in hex) and dfu-<pid>-locked (one this process may not open).
// A Sentrox board's firmware answers on its control port (MCU 1.0.12, wireless module 1.0.5) and, on the
// DFU command, restarts: its functions go, and a second later its drivable DFU-mode device is there.

#include "FakeDevice.h"
#include "UsbPreload.h"
#include "UsbWorld.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
/** A running Sentrox board and the firmware behind its control port. */
struct RunningBoard
{
    testsupport::UsbWorld::Board board;
    int port = 0;
    std::uint16_t dfuPid = 0;
    std::unique_ptr<testsupport::FakeDevice> firmware;
    std::atomic<bool> restarting { false };
};

using RunningBoards = std::vector<std::unique_ptr<RunningBoard>>;

void addSentrox (testsupport::UsbWorld& world, RunningBoards& running, testsupport::UsbWorld::Board board,
                 int port, std::uint16_t dfuPid)
{
    auto& added = *running.emplace_back (std::make_unique<RunningBoard>());
    added.board = std::move (board);
    added.port = port;
    added.dfuPid = dfuPid;
    added.firmware = std::make_unique<testsupport::FakeDevice> (world.deviceEnd (added.board.controlPort));
    added.firmware->onDfuCommand ([&added] { added.restarting = true; });
}

/** Boards told to restart into DFU mode do so; the world is changed on this thread only. */
void restartBoards (testsupport::UsbWorld& world, RunningBoards& running)
{
    for (auto& board : running)
    {
        if (! board->restarting.exchange (false))
            continue;

        board->firmware.reset();
        world.remove (board->board.hub);
        std::this_thread::sleep_for (std::chrono::seconds (1));
        world.dfuMode (board->port, board->dfuPid, true);
    }
}

bool addBoard (testsupport::UsbWorld& world, RunningBoards& running, const std::string& name, int port)
{
    if (name == "sentrox30")
        addSentrox (world, running, world.sentrox30 (port), port, 0x0504);
    else if (name == "sentrox60")
        addSentrox (world, running, world.sentrox60 (port), port, 0x0502);
    else if (name == "tovik-stage")
        world.tovikStage (port);
    else if (name == "tovik-duo")
        world.tovikDuo (port);
    else if (name == "tovik-rim")
        world.tovikRim (port);
    else if (name.starts_with ("dfu-") && name.size() >= 8)
        world.dfuMode (port, static_cast<std::uint16_t> (std::stoul (name.substr (4, 4), nullptr, 16)),
                       ! name.ends_with ("-locked"));
    else
        return false;

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    testsupport::runWithUsbPreload (SENTROX_USB_PRELOAD, argv);

    int separator = 1;
    while (separator < argc && std::strcmp (argv[separator], "--") != 0)
        ++separator;

    if (separator + 1 >= argc)
    {
        std::fprintf (stderr, "usage: usb-world-run <board>... -- <command> [argument...]\n");
        return 2;
    }

    testsupport::UsbWorld world;
    RunningBoards running;

    for (int i = 1; i < separator; ++i)
    {
        if (! addBoard (world, running, argv[i], i))
        {
            std::fprintf (stderr, "usb-world-run: unknown board '%s'\n", argv[i]);
            return 2;
        }
    }

    const pid_t child = ::fork();

    if (child == 0)
    {
        ::execvp (argv[separator + 1], argv + separator + 1);
        std::perror ("usb-world-run: cannot run the command");
        ::_exit (127);
    }

    if (child < 0)
        return 1;

    int status = 0;

    for (;;)
    {
        const auto ended = ::waitpid (child, &status, WNOHANG);

        if (ended < 0)
            return 1;

        if (ended == child)
            break;

        restartBoards (world, running);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
