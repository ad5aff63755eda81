#pragma once

#include "vl/log/Sink.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace vl::log
{
/** Appends each line to a file that it opens and closes for every record, so the file on disk is complete
    after each line and other processes may read it at any time. A file it makes is its user's alone (0600). A
    line is written whole or not at all, also on a full disk; the first that cannot be written is said once on
    standard error, and the next one tries again. */
class FileSink final : public Sink
{
public:
    FileSink (std::filesystem::path path, std::int32_t threshold);

    void write (const Record& record, std::string_view message) override;

    const std::filesystem::path& path() const noexcept { return filePath; }

private:
    /** Empty when the line was written; else why not. */
    std::string appendToFile (std::string_view line);

    std::mutex writeMutex;
    const std::filesystem::path filePath;
    bool failureReported = false; // guarded by writeMutex
};
} // namespace vl::log
