#include "wrapper/linux/TrustedPath.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> whyNotTrusted (const std::filesystem::path& program)
{
    std::error_code error;
    const auto real = std::filesystem::canonical (program, error);

    if (error)
        return fmt::format ("{}: {}", program.string(), error.message());

    // Each folder up to the root: whoever may rename or replace one of them may replace the program. A
    // sticky folder such as /tmp lets nobody move what others own.
    for (auto path = real;; path = path.parent_path())
    {
        struct stat status
        {
        };

        if (::lstat (path.c_str(), &status) != 0)
            return fmt::format ("{}: {}", path.string(), std::strerror (errno));

        if (status.st_uid != 0 && status.st_uid != ::geteuid())
            return fmt::format ("{} belongs to another user (uid {})", path.string(), status.st_uid);

        const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool protectedFolder =
            path != real && S_ISDIR (status.st_mode) && (status.st_mode & S_ISVTX) != 0;

        if (othersMayWrite && ! protectedFolder)
            return fmt::format ("{} may be changed by other users (mode {:o})", path.string(),
                                status.st_mode & 07777);

        if (path == path.root_path())
            return std::nullopt;
    }
}
