// Prints the number of bytes given, as lines of text, to standard output and ends:
//   bench-print BYTES
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    auto left = argc > 1 ? std::strtoull (argv[1], nullptr, 10) : 0ULL;

    std::string block;
    while (block.size() < 65536)
        block += "Writing at 0x00010000... (37 %) the quick brown fox jumps over the lazy dog 0123456789\n";

    while (left > 0)
    {
        const auto size = static_cast<std::size_t> (std::min<unsigned long long> (left, block.size()));
        const auto written = ::write (STDOUT_FILENO, block.data(), size);

        if (written <= 0)
            return 1;

        left -= static_cast<unsigned long long> (written);
    }

    return 0;
}
