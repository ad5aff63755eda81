#pragma once

#include "Files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport
{
/** Makes programs in the folder win over the system's for the rest of the process (a test's own). */
inline bool putFirstOnPath (const std::filesystem::path& folder)
{
    const char* path = std::getenv ("PATH");
    return ::setenv ("PATH", (folder.string() + ":" + (path != nullptr ? path : "")).c_str(), 1) == 0;
}

/** A stand-in for an outside program: a shell script in a folder that records how it was run and then does
    what its body says. In the body, $run is the number of this run (1 for the first). */
class FakeTool
{
public:
    FakeTool (const std::filesystem::path& folder, const std::string& name, std::string_view body)
        : file (folder / name), record (folder / (name + ".runs"))
    {
        writeFile (file, "#!/bin/sh\n"
                         "fake_count=" +
                             quoted (file.string() + ".count") +
                             "\n"
                             "run=0\n"
                             "[ -f \"$fake_count\" ] && read run < \"$fake_count\"\n"
                             "run=$((run + 1))\n"
                             "echo \"$run\" > \"$fake_count\"\n"
                             "printf '%s\\n' \"$(($# + 1))\" \"$0\" \"$@\" >> " +
                             quoted (record.string()) + "\n" + std::string (body) + "\n");

        std::filesystem::permissions (file, std::filesystem::perms (0755));
    }

    const std::filesystem::path& path() const noexcept { return file; }

    /** Every run so far, oldest first, each as its argument list with the program first. One argument per
        line, so arguments must not hold line breaks. */
    std::vector<std::vector<std::string>> runs() const
    {
        std::vector<std::vector<std::string>> result;
        std::ifstream in (record);

        for (std::string line; std::getline (in, line);)
        {
            auto& arguments = result.emplace_back();

            for (auto count = std::stoi (line); count > 0 && std::getline (in, line); --count)
                arguments.push_back (line);
        }

        return result;
    }

    /** Text put into a script as one word, whatever it holds. */
    static std::string quoted (std::string_view text)
    {
        std::string result = "'";

        for (const auto c : text)
            result += c == '\'' ? std::string ("'\\''") : std::string (1, c);

        return result + "'";
    }

private:
    std::filesystem::path file;
    std::filesystem::path record;
};
} // namespace testsupport
