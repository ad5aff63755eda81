#pragma once

#include "Files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport
{
/** Sets the PATH to exactly this for as long as it lives, so that no program installed on the machine counts;
    then puts it back. */
class ScopedPath
{
public:
    explicit ScopedPath (const std::string& value)
    {
        if (const char* path = std::getenv ("PATH"))
            previous = path;

        set = ::setenv ("PATH", value.c_str(), 1) == 0;
    }

    ~ScopedPath()
    {
        if (previous)
            ::setenv ("PATH", previous->c_str(), 1);
        else
            ::unsetenv ("PATH");
    }

    ScopedPath (const ScopedPath&) = delete;
    ScopedPath& operator= (const ScopedPath&) = delete;

    bool isSet() const noexcept { return set; }

    /** The PATH as it is now, empty when there is none. */
    static std::string current()
    {
        const char* path = std::getenv ("PATH");
        return path != nullptr ? path : "";
    }

private:
    std::optional<std::string> previous;
    bool set = false;
};

/** Makes programs in the folder win over the system's for as long as it lives, then puts the PATH back. */
class PathPrefix : public ScopedPath
{
public:
    explicit PathPrefix (const std::filesystem::path& folder) : ScopedPath (folder.string() + ":" + current())
    {
    }
};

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

/** Steps of a stand-in tool that the test lets on one at a time: the script waits at a step until the test,
    having seen what came before it, writes that step's file. What the tool prints before and after a step
    can then never arrive in one read, however the reads fall. */
class Handshake
{
public:
    explicit Handshake (std::filesystem::path folder) : folder (std::move (folder)) {}

    /** Script text that waits for the step to be let on. */
    std::string waitFor (int step) const
    {
        return "while [ ! -e " + FakeTool::quoted (file (step).string()) + " ]; do sleep 0.01; done";
    }

    void letOn (int step) const { writeFile (file (step), ""); }

private:
    std::filesystem::path file (int step) const { return folder / ("step-" + std::to_string (step)); }

    std::filesystem::path folder;
};
} // namespace testsupport
