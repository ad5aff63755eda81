#include "BrowserLaunch.h"

#include "vl/log/Logger.h"

#if JUCE_LINUX
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;
#endif

namespace
{
// How often the hand-over to the browser is looked at: it ends within a second where a browser is set.
constexpr int lookMilliseconds = 100;

#if JUCE_LINUX
/** Starts the desktop's opener with the address as its one argument (no shell between), its output
    dropped; 0 where it cannot start. */
pid_t startOpener (const juce::String& address, juce::String& why)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const char* program = "xdg-open";
    char* const arguments[] = { const_cast<char*> (program), const_cast<char*> (address.toRawUTF8()),
                                nullptr };
    pid_t child = 0;
    const int error = ::posix_spawnp (&child, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);

    if (error == 0)
        return child;

    why = error == ENOENT ? juce::String ("xdg-open is not installed")
                          : "xdg-open could not be started (" + juce::String (std::strerror (error)) + ")";
    return 0;
}
#endif
} // namespace

BrowserLaunch::BrowserLaunch (std::function<void (const juce::String&)> callback)
    : onNotOpened (std::move (callback))
{
}

BrowserLaunch::~BrowserLaunch()
{
    stopTimer();

#if JUCE_LINUX
    // An opener still handing a page over outlives the window: it is waited for beside, so that it is reaped.
    if (opener != 0)
        std::thread (
            [child = opener]
            {
                while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR)
                {
                }
            })
            .detach();
#endif
}

void BrowserLaunch::open (const juce::String& address)
{
    if (opener != 0)
    {
        vl::log::logger().info ("Help Center: {} is still being opened", pending.toStdString());
        return;
    }

    vl::log::logger().info ("Help Center: opening {}", address.toStdString());
    pending = address;

#if JUCE_LINUX
    // The opener hands the page to the browser and ends; its exit code says whether one took it.
    juce::String why;
    opener = startOpener (address, why);

    if (opener == 0)
    {
        notOpened (why);
        return;
    }

    startTimer (lookMilliseconds);
#else
    if (! juce::URL (address).launchInDefaultBrowser())
        notOpened ("the system opened no browser");
#endif
}

void BrowserLaunch::timerCallback()
{
#if JUCE_LINUX
    int status = 0;
    const pid_t ended = ::waitpid (opener, &status, WNOHANG);

    if (ended == 0 || (ended < 0 && errno == EINTR))
        return;

    stopTimer();
    opener = 0;

    if (ended > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0)
    {
        vl::log::logger().info ("Help Center: {} handed to the browser", pending.toStdString());
        return;
    }

    if (ended < 0)
        notOpened ("xdg-open's end was not seen");
    else if (WIFEXITED (status))
        notOpened ("xdg-open found no browser (exit code " + juce::String (WEXITSTATUS (status)) + ")");
    else
        notOpened ("xdg-open ended by signal " + juce::String (WTERMSIG (status)));
#endif
}

void BrowserLaunch::notOpened (const juce::String& why)
{
    vl::log::logger().warn ("Help Center: {}; the address is shown to copy: {}", why.toStdString(),
                            pending.toStdString());
    onNotOpened (pending);
}
