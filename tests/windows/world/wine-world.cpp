#include "WineWorld.h"

#include <cstdio>
#include <string>

// Puts the simulated USB world in a state: wine-world.exe running sentrox-30 | dfu-mode sentrox-30 | gone
int main (int argc, char** argv)
{
    const auto usage = []
    {
        std::fprintf (stderr, "usage: wine-world.exe running <board> | dfu-mode <board> | gone\n");
        return 64;
    };

    if (argc < 2)
        return usage();

    const auto state = wineworld::stateNamed (argv[1]);
    const auto expected = state == wineworld::State::gone ? 2 : 3;

    if (! state || argc != expected)
        return usage();

    // With no board left, any board's devices go; the first board's table names them.
    const auto board = wineworld::boardNamed (argc == 3 ? argv[2] : "sentrox-30");

    if (! board)
    {
        std::fprintf (stderr, "wine-world: no board named %s\n", argv[2]);
        return 64;
    }

    if (const auto error = wineworld::apply (*state, *board); ! error.empty())
    {
        std::fprintf (stderr, "wine-world: %s\n", error.c_str());
        return 1;
    }

    return 0;
}
