#include "rulehelper/RuleFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
/** A descriptor closed when it goes. */
class Descriptor
{
public:
    explicit Descriptor (int f) : fd (f) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int get() const noexcept { return fd; }

    /** Closes it now, for the error that close reports. */
    int close()
    {
        const int result = ::close (fd);
        fd = -1;
        return result;
    }

private:
    int fd;
};

std::string failure (const char* what, const std::string& path)
{
    return fmt::format ("cannot {} {}: {}", what, path, std::strerror (errno));
}

/** What stands at the name, when anything does. */
std::optional<struct stat> entryAt (int directory, const std::string& name)
{
    struct stat status
    {
    };

    if (::fstatat (directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;

    return status;
}

bool writeAll (int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();)
    {
        const auto written = ::write (fd, text.data() + done, text.size() - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        done += static_cast<std::size_t> (written);
    }

    return true;
}

/** Creates the temporary file, which must not exist: O_EXCL never follows a link at the name. A regular
    file there is what an earlier run left when it was cut short: the lock keeps every other run out. */
int createTemporary (int directory, const std::string& name)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int fd = ::openat (directory, name.c_str(), flags, 0644);

        if (fd >= 0 || errno != EEXIST)
            return fd;

        const auto left = entryAt (directory, name);

        if (! left || ! S_ISREG (left->st_mode) || ::unlinkat (directory, name.c_str(), 0) != 0)
        {
            errno = EEXIST;
            return -1;
        }
    }

    errno = EEXIST;
    return -1;
}
} // namespace

RulesLock::RulesLock (const char* path, std::chrono::steady_clock::time_point until)
    : fd (::open (path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
{
    struct stat status
    {
    };

    if (fd < 0)
    {
        why = failure ("open the lock", path);
        return;
    }

    if (::fstat (fd, &status) != 0)
    {
        why = failure ("look at the lock", path);
        return;
    }

    // A file that another user made or may open would let that user hold the lock.
    if (! S_ISREG (status.st_mode) || status.st_uid != ::geteuid())
    {
        why = fmt::format ("{} is not a file of this user's: left as it is", path);
        return;
    }

    if ((status.st_mode & 07777) != 0600 && ::fchmod (fd, 0600) != 0)
    {
        why = failure ("set the mode of the lock", path);
        return;
    }

    while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            why = failure ("lock", path);
            return;
        }

        if (std::chrono::steady_clock::now() >= until)
        {
            waitedInVain = true;
            why = fmt::format ("another run of this helper still holds {}: nothing written", path);
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

RulesLock::~RulesLock()
{
    if (fd >= 0)
        ::close (fd); // lets the next run in
}

RuleWrite writeRuleFile (const char* directoryPath, const std::string& name, const std::string& text)
{
    const std::string folder = directoryPath;
    const Descriptor directory (::open (directoryPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto notWritten = [] (std::string why) { return RuleWrite { false, std::move (why) }; };

    if (directory.get() < 0)
        return notWritten (failure ("open the rules directory", folder));

    const auto path = folder + "/" + name;

    if (const auto existing = entryAt (directory.get(), name); existing && ! S_ISREG (existing->st_mode))
        return notWritten (fmt::format ("{} is there and is not a regular file: left as it is", path));

    // udev reads only names that end in ".rules", so it never sees the file half-written.
    const auto temporary = "." + name + ".new";
    const auto temporaryPath = folder + "/" + temporary;
    Descriptor file (createTemporary (directory.get(), temporary));

    if (file.get() < 0)
        return notWritten (
            errno == EEXIST
                ? fmt::format ("{} is there and is not a file of ours: left as it is", temporaryPath)
                : failure ("create", temporaryPath));

    const auto dropTemporary = [&] { ::unlinkat (directory.get(), temporary.c_str(), 0); };

    if (! writeAll (file.get(), text) || ::fsync (file.get()) != 0 || file.close() != 0)
    {
        auto why = failure ("write", temporaryPath);
        dropTemporary();
        return notWritten (std::move (why));
    }

    if (::renameat (directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0)
    {
        auto why = failure ("rename the new rule to", path);
        dropTemporary();
        return notWritten (std::move (why));
    }

    // The rule is in place now; only its new name may not yet last a power cut.
    if (::fsync (directory.get()) != 0)
        return { true, fmt::format ("{} is in place, but cannot flush {} after the rename: {}", path, folder,
                                    std::strerror (errno)) };

    return { true, std::nullopt };
}
