#include "vl/log/FileSink.h"

#include "vl/log/LineFormat.h"

#include <cerrno>
#include <iostream>
#include <system_error>

#if defined(_WIN32)
#include <fstream>
#if defined(_MSC_VER)
#include <share.h>
#endif
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vl::log
{
FileSink::FileSink (std::filesystem::path path, std::int32_t threshold)
    : Sink (threshold), filePath (std::move (path))
{
}

void FileSink::write (const Record& record, std::string_view message)
{
    const auto line = formatLine (record, message);
    const std::lock_guard lock (writeMutex);

    if (const auto problem = appendToFile (line); ! problem.empty() && ! failureReported)
    {
        // Said once: a full disk would otherwise repeat it for every line. Not through the sinks, which would
        // come back here.
        failureReported = true;
        std::cerr << "Cannot write the log file " << filePath.string() << ": " << problem
                  << ". Lines it cannot take are on standard error only." << std::endl;
    }
}

#if defined(_WIN32)
std::string FileSink::appendToFile (std::string_view line)
{
    std::error_code error;
    const auto before = std::filesystem::exists (filePath, error)
                            ? std::filesystem::file_size (filePath, error)
                            : std::uintmax_t (0);
    {
#if defined(_MSC_VER)
        // Deny other processes nothing: the user may have the log open in an editor. MinGW's streams open
        // through the C runtime's fopen, which shares the file this way already.
        std::ofstream file (filePath, std::ios::out | std::ios::app, _SH_DENYNO);
#else
        std::ofstream file (filePath, std::ios::out | std::ios::app);
#endif

        if (! file.good())
            return "it cannot be opened";

        file.write (line.data(), static_cast<std::streamsize> (line.size()));
        file.flush();

        if (file.good())
            return {};
    }

    // Never half a line: what a full disk let through is taken back.
    std::filesystem::resize_file (filePath, before, error);
    return "the disk took only part of a line";
}
#else
std::string FileSink::appendToFile (std::string_view line)
{
    // Readable by its user only: it holds the board's serial number and the module's MAC address.
    const int fd = ::open (filePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return std::error_code (errno, std::generic_category()).message();

    struct stat status;
    const off_t before = ::fstat (fd, &status) == 0 ? status.st_size : -1;
    std::size_t written = 0;
    int problem = 0;

    while (written < line.size())
    {
        const auto count = ::write (fd, line.data() + written, line.size() - written);

        if (count > 0)
            written += static_cast<std::size_t> (count);
        else if (count < 0 && errno == EINTR)
            continue;
        else
        {
            problem = count < 0 ? errno : ENOSPC;
            break;
        }
    }

    // Never half a line: what a full disk let through is taken back.
    if (problem != 0 && written > 0 && before >= 0)
        (void) ::ftruncate (fd, before);

    ::close (fd);
    return problem != 0 ? std::error_code (problem, std::generic_category()).message() : std::string();
}
#endif
} // namespace vl::log
