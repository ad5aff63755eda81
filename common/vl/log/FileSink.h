#pragma once

#include "vl/log/Sink.h"

#include <filesystem>
#include <mutex>

namespace vl::log
{
/** Appends each line to a file that it opens and closes for every record, so the file on disk is complete
    after each line and other processes may read it at any time. A record that cannot be written is lost
    silently; the next one tries again. */
class FileSink final : public Sink
{
public:
    FileSink (std::filesystem::path path, std::int32_t threshold);

    void write (const Record& record, std::string_view message) override;

    const std::filesystem::path& path() const noexcept { return filePath; }

private:
    void appendToFile (std::string_view line);

    std::mutex writeMutex;
    const std::filesystem::path filePath;
};
} // namespace vl::log
