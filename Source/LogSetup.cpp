#include "LogSetup.h"

#include "Product.h"
#include "vl/log/FileSink.h"
#include "vl/log/Level.h"
#include "vl/log/SinkList.h"
#include "vl/log/StreamSink.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <iostream>
#include <system_error>

namespace
{
constexpr std::uintmax_t rotationSize = 0x100000; // 1 MiB; a file of exactly this size stays

std::filesystem::path toPath (const juce::File& file)
{
#if defined(_WIN32)
    // The wide string keeps characters outside the system code page intact.
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}

bool ensureFolder (const std::filesystem::path& folder)
{
    std::error_code error;
    const bool exists = std::filesystem::exists (folder, error);

    if (error)
        return false;

    // Missing parent folders are created too.
    if (! exists)
        std::filesystem::create_directories (folder, error);

    // A file of that name blocks the folder just as a missing right does.
    return ! error && std::filesystem::is_directory (folder, error);
}

/** The log holds the board's serial number and the module's MAC address: a file that an earlier version left
    readable by others becomes its user's alone. Windows' Documents folder is its user's already. */
void keepToItsUser (const std::filesystem::path& file)
{
#if ! defined(_WIN32)
    std::error_code error;

    if (std::filesystem::is_regular_file (std::filesystem::symlink_status (file, error)))
        std::filesystem::permissions (
            file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
#else
    (void) file;
#endif
}

void rotate (const std::filesystem::path& logFile)
{
    std::error_code error;
    const auto size = std::filesystem::file_size (logFile, error);

    // A log that does not exist yet sets the error as well, so a first start leaves here.
    if (error || size <= rotationSize)
        return;

    auto backup = logFile;
    // Appended to the whole name: "x-updater.log" becomes "x-updater.log.bak".
    backup += ".bak";

    // Failures here are harmless: records are then appended to the old file.
    std::filesystem::remove (backup, error);
    std::filesystem::rename (logFile, backup, error);
}
} // namespace

bool setupLoggingIn (const std::filesystem::path& documentsFolder, bool rotateOversizedFile)
{
    const auto folder = documentsFolder / "Vantorel";

    if (! ensureFolder (folder))
    {
        std::cerr << "Failed to create log directory: " << folder << std::endl;
        return false;
    }

    const auto logFile = folder / (product::current().slug + "-updater.log");

    if (rotateOversizedFile)
        rotate (logFile);

    auto backup = logFile;
    backup += ".bak";

    for (const auto& file : { logFile, backup })
        keepToItsUser (file);

    vl::log::setSinks ({ std::make_shared<vl::log::FileSink> (logFile, vl::log::Info),
                         std::make_shared<vl::log::StaticStreamSink<std::cerr>> (vl::log::Info) });
    return true;
}

void setupLogging (bool rotateOversizedFile)
{
    // The result is dropped: a start without a log folder goes on, with the failure told on
    // standard error.
    setupLoggingIn (toPath (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)),
                    rotateOversizedFile);
}

std::optional<std::filesystem::path> logFileInUse()
{
    for (const auto& sink : vl::log::processSinkList().contents())
        if (const auto* file = dynamic_cast<const vl::log::FileSink*> (sink.get()))
            return file->path();

    return std::nullopt;
}

std::string whereTheLogIs()
{
    const auto file = logFileInUse();
    return file ? "The log has the details: " + file->string() + "." : std::string();
}
