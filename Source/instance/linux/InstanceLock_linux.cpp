#include "instance/InstanceLock.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* lockFileName = "sentrox-firmware-updater.lock";

std::string describe (int error)
{
    return std::strerror (error);
}

/** The variable's value when it names an absolute path; the XDG rules ignore a relative one. */
std::filesystem::path absolutePathIn (const char* variable)
{
    const char* value = std::getenv (variable);

    if (value == nullptr || value[0] != '/')
        return {};

    return value;
}

std::string ownerOf (const struct stat& status)
{
    if (const auto* account = ::getpwuid (status.st_uid); account != nullptr && account->pw_name != nullptr)
        return std::string (account->pw_name) + " (uid " + std::to_string (status.st_uid) + ")";

    return "uid " + std::to_string (status.st_uid);
}

/** What keeps the folder from holding this user's lock; empty when it can. Made if missing, for this user
    alone: another could otherwise replace the lock file under a running program. */
std::string folderProblem (const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories (folder.parent_path(), error);

    if (error || (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST))
        return "cannot make " + folder.string() + ": " + (error ? error.message() : describe (errno));

    struct stat status = {};

    if (::stat (folder.c_str(), &status) != 0)
        return "cannot make " + folder.string() + ": " + describe (errno);

    if (! S_ISDIR (status.st_mode))
        return "cannot make " + folder.string() + ": it is there, but not a folder";

    if (status.st_uid != ::geteuid())
        return "the folder " + folder.string() + " belongs to " + ownerOf (status) + ", not to you";

    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "the folder " + folder.string() + " can be changed by other users; it must be yours alone";

    return {};
}

/** What about the file in the lock's place makes it no lock of this user's; empty when nothing does. */
std::string fileProblem (const std::filesystem::path& file, const struct stat& status)
{
    if (S_ISLNK (status.st_mode))
        return file.string() + " is a symbolic link, not a regular file; remove it and start again";

    if (S_ISDIR (status.st_mode))
        return file.string() + " is a folder, not a regular file; remove it and start again";

    if (! S_ISREG (status.st_mode))
        return file.string() + " is not a regular file; remove it and start again";

    if (status.st_uid != ::geteuid())
        return file.string() + " belongs to " + ownerOf (status) + ", not to you; remove it and start again";

    return {};
}

long readHolder (int descriptor)
{
    char text[32] = {};
    const auto length = ::pread (descriptor, text, sizeof text - 1, 0);
    long id = 0;

    if (length > 0)
        std::from_chars (text, text + length, id);

    return id;
}

/** Only a hint for a later start, so that it finds the window to bring forward: the lock holds without it. */
bool writeHolder (int descriptor)
{
    const auto text = std::to_string (::getpid()) + "\n";
    const auto size = static_cast<ssize_t> (text.size());
    return ::pwrite (descriptor, text.data(), text.size(), 0) == size && ::ftruncate (descriptor, size) == 0;
}
} // namespace

InstanceLock::InstanceLock (const std::filesystem::path& folder) : where ((folder / lockFileName).string())
{
    const std::filesystem::path file (where);

    if (why = folderProblem (folder); ! why.empty())
        return;

    // Close-on-exec: a tool started meanwhile must not hold the lock on after the program has ended. Not
    // following a link keeps the lock on the file this user made; not blocking keeps a FIFO from holding the
    // start.
    descriptor = ::open (file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);

    if (descriptor < 0)
    {
        const auto error = errno;
        struct stat status = {};

        if (::lstat (file.c_str(), &status) == 0)
            why = fileProblem (file, status);

        if (why.empty())
            why = "cannot open " + file.string() + ": " + describe (error);

        return;
    }

    struct stat status = {};

    if (::fstat (descriptor, &status) != 0)
        why = "cannot open " + file.string() + ": " + describe (errno);
    else
        why = fileProblem (file, status);

    if (! why.empty())
    {
        ::close (descriptor);
        descriptor = -1;
        return;
    }

    int locked = 0;

    do
        locked = ::flock (descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);

    if (locked == 0)
    {
        result = Outcome::held;
        writeHolder (descriptor);
        return;
    }

    if (errno == EWOULDBLOCK)
    {
        result = Outcome::heldElsewhere;
        holderId = readHolder (descriptor);
    }
    else
    {
        why = "cannot lock " + file.string() + ": " + describe (errno);
    }

    ::close (descriptor);
    descriptor = -1;
}
InstanceLock::~InstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

std::filesystem::path instanceLockFolder()
{
    if (auto runtime = absolutePathIn ("XDG_RUNTIME_DIR"); ! runtime.empty())
        return runtime;

    if (auto cache = absolutePathIn ("XDG_CACHE_HOME"); ! cache.empty())
        return cache / "sentrox-firmware-updater";

    auto home = absolutePathIn ("HOME");

    if (home.empty())
        if (const auto* account = ::getpwuid (::getuid()); account != nullptr && account->pw_dir != nullptr)
            home = account->pw_dir;

    return home / ".cache" / "sentrox-firmware-updater";
}
