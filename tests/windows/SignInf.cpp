// Signs an INF into a catalog with the program's own signer, for the checkers that run beside Wine.
//   sign-inf.exe <inf> <cat>
#include "wrapper/catalog/DriverCatalog.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: sign-inf <inf> <cat>\n");
        return 2;
    }

    const auto result = usb::catalog::signInf (argv[1], argv[2]);
    if (! result.hasValue())
    {
        std::fprintf (stderr, "%s\n", usb::catalog::describe (result.error()).c_str());
        return 1;
    }
    return 0;
}
