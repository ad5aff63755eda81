#include "vl/log/FileSink.h"

#include "vl/log/LineFormat.h"

#include <fstream>

#if defined(_MSC_VER)
#include <share.h>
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
    appendToFile (line);
}

void FileSink::appendToFile (std::string_view line)
{
#if defined(_MSC_VER)
    // Deny other processes nothing: the user may have the log open in an editor. MinGW's streams open
    // through the C runtime's fopen, which shares the file this way already.
    std::ofstream file (filePath, std::ios::out | std::ios::app, _SH_DENYNO);
#else
    std::ofstream file (filePath, std::ios::out | std::ios::app);
#endif

    if (file.good())
        file.write (line.data(), static_cast<std::streamsize> (line.size()));
}
} // namespace vl::log
