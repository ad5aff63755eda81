#include "InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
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
} // namespace

InstanceLock::InstanceLock (const std::filesystem::path& folder) : file (folder / lockFileName)
{
    std::error_code error;
    std::filesystem::create_directories (folder, error);

    if (error)
    {
        why = "cannot make " + folder.string() + ": " + error.message();
        return;
    }

    // Close-on-exec: a tool started meanwhile must not hold the lock on after the program has ended. Not
    // following a link keeps the lock on the file this user made.
    descriptor = ::open (file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (descriptor < 0)
    {
        why = "cannot open " + file.string() + ": " + describe (errno);
        return;
    }

    int status = 0;

    do
        status = ::flock (descriptor, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);

    if (status == 0)
    {
        result = Outcome::held;
        return;
    }

    if (errno == EWOULDBLOCK)
        result = Outcome::heldElsewhere;
    else
        why = "cannot lock " + file.string() + ": " + describe (errno);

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
