// Runs a command inside a simulated USB world, which it and everything it starts see as the computer's
// USB devices until it ends:
//   usb-world-run <board>... -- <command> [argument...]
// Boards, each on the next port of the root hub: sentrox30, sentrox60, tovik-stage, tovik-duo, tovik-rim,
// dfu-<pid> (a drivable DFU-mode device, pid in hex) and dfu-<pid>-locked (one this process may not open).

#include "UsbPreload.h"
#include "UsbWorld.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool addBoard (testsupport::UsbWorld& world, const std::string& name, int port)
{
    if (name == "sentrox30")
        world.sentrox30 (port);
    else if (name == "sentrox60")
        world.sentrox60 (port);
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

    for (int i = 1; i < separator; ++i)
    {
        if (! addBoard (world, argv[i], i))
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

    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) < 0)
        return 1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
