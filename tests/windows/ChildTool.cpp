#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
/** The variable as this process got it, read from Windows' own block, not the C runtime's copy. */
std::string variable (const char* name)
{
    char value[256] {};
    ::SetLastError (ERROR_SUCCESS);
    const auto size = ::GetEnvironmentVariableA (name, value, sizeof (value));

    if (size == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return "unset";

    return value;
}
} // namespace

// A tool for the runner to start: "env" prints the variables the flashers depend on, "exit N" ends with N
// after a word of output, "hang" never ends by itself, "args" prints each further argument as the C runtime
// split them, each ended by a unit separator.
int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "args") == 0)
    {
        for (int i = 2; i < argc; ++i)
            std::printf ("%s\037", argv[i]);

        return 0;
    }

    if (argc >= 2 && std::strcmp (argv[1], "env") == 0)
    {
        std::printf ("%s|%s|%s", variable ("TERM").c_str(), variable ("NO_COLOR").c_str(),
                     variable ("SENTROX_TEST_KEPT").c_str());
        return 0;
    }

    if (argc >= 3 && std::strcmp (argv[1], "exit") == 0)
    {
        std::printf ("ending");
        return static_cast<int> (std::strtoul (argv[2], nullptr, 10));
    }

    if (argc >= 2 && std::strcmp (argv[1], "hang") == 0)
    {
        std::printf ("hanging");
        std::fflush (stdout);
        ::Sleep (INFINITE);
    }

    return 2;
}
