#include "rulehelper/RunTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace
{
/** How long ago this process was made, on the clock the kernel counts process starts by; nothing when
    /proc does not say. */
std::optional<std::chrono::nanoseconds> age()
{
    const int fd = ::open ("/proc/self/stat", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    char text[1024] = {};
    const auto count = ::read (fd, text, sizeof text - 1);
    ::close (fd);

    // The program's name, in parentheses, may hold anything: the fields are counted from its end.
    const char* field = count > 0 ? std::strrchr (text, ')') : nullptr;
    unsigned long long started = 0;

    // After the name: the state (field 3), then fields 4 to 21, then the start time (22) in clock ticks.
    if (field == nullptr ||
        std::sscanf (field + 1,
                     " %*c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                     &started) != 1)
        return std::nullopt;

    timespec now {};
    const auto ticks = ::sysconf (_SC_CLK_TCK);

    if (ticks <= 0 || ::clock_gettime (CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;

    const auto sinceBoot = std::chrono::seconds (now.tv_sec) + std::chrono::nanoseconds (now.tv_nsec);
    const auto startedAt = std::chrono::nanoseconds (std::chrono::seconds (started)) / ticks;
    return sinceBoot > startedAt ? sinceBoot - startedAt : std::chrono::nanoseconds (0);
}
} // namespace

RunTime RunTime::ofThisProcess()
{
    // Without its age the run counts from now: the best there is.
    const auto now = Clock::now();
    const auto born =
        now - std::chrono::duration_cast<Clock::duration> (age().value_or (std::chrono::nanoseconds (0)));
    return { born + writeUntil, born + endBy };
}
