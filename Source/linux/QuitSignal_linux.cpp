/*
 * Turns SIGTERM into a call on the message thread by way of a pipe: the handler writes one byte,
 * JUCE's event loop sees the read end become readable, and the callback registered there empties
 * the pipe and calls onQuit. The handler can reach only globals, hence the file-level write end.
 */
#include "QuitSignal.h"

#include "vl/log/Logger.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Where the handler writes: a signal handler may do little more than that.
std::atomic<int> writeEnd { -1 };
// What SIGTERM did before, put back by the destructor.
struct sigaction previousAction
{
};

void onTerminate (int)
{
    // The signal can land between another call's failure and its look at errno, which write() may
    // overwrite.
    const auto savedErrno = errno;
    const char byte = 1;

    if (const auto fd = writeEnd.load(); fd >= 0) [[maybe_unused]]
        const auto written = ::write (fd, &byte, 1);

    errno = savedErrno;
}
} // namespace

QuitSignal::QuitSignal (std::function<void()> callback) : onQuit (std::move (callback))
{
    int ends[2] = { -1, -1 };

    // Never blocking: a full pipe only means a quit is already on its way.
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        vl::log::logger().warn ("QuitSignal: no pipe for SIGTERM; it ends the program at once");
        return;
    }

    readEnd = ends[0];
    // Set before the handler is installed, so the first signal already finds the pipe.
    writeEnd = ends[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd,
                                              [this] (int fd)
                                              {
                                                  char bytes[16];

                                                  // Reads until the pipe is empty, where the
                                                  // non-blocking read returns -1. Signals that came
                                                  // close together thus lead to one onQuit.
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }

                                                  if (onQuit)
                                                      onQuit();
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = onTerminate;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed = ::sigaction (SIGTERM, &action, &previousAction) == 0;
}

QuitSignal::~QuitSignal()
{
    // The handler goes first, then the callback, then the pipe they use.
    if (installed)
        ::sigaction (SIGTERM, &previousAction, nullptr);

    if (readEnd < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (writeEnd.exchange (-1));
    ::close (readEnd);
}
