#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport
{
/** A uniquely named folder under the system's temporary folder, removed with everything in it. */
class TempFolder
{
public:
    // The random number keeps processes running at the same time apart, and the counter keeps
    // folders within one process apart.
    explicit TempFolder (std::string_view prefix = "sentrox-test")
        : folder (std::filesystem::temp_directory_path() /
                  (std::string (prefix) + "-" + std::to_string (std::random_device()()) + "-" +
                   std::to_string (++count)))
    {
        std::filesystem::create_directories (folder);
    }

    ~TempFolder()
    {
        // The overload with an error code doesn't throw on a failed removal, which would end the
        // program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    // A copy would remove the same folder a second time, while the other object still uses it.
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

private:
    static inline int count = 0;
    const std::filesystem::path folder;
};

/** A path as a logged command line gives it: in single quotes where it holds a blank, as the test folders'
    own names do, so that the line can be copied into a shell. */
inline std::string loggedPath (const std::filesystem::path& path)
{
    const auto text = path.string();
    return text.find (' ') == std::string::npos ? text : "'" + text + "'";
}

// A file that can't be opened reads as an empty string, just like an empty file.
inline std::string readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Replaces any earlier content. The parent folder must already exist, and a failed write raises
// nothing.
inline void writeFile (const std::filesystem::path& path, std::string_view content)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (content.data(), static_cast<std::streamsize> (content.size()));
}
} // namespace testsupport
