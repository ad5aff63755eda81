#include "FakeDevice.h"
#include "DeviceAnswer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sim
{
namespace
{
constexpr std::size_t packetSize = 24;

// A reader that never takes what the board sent is waited for this long; then the line ends anyway.
constexpr auto readerLimit = std::chrono::seconds (10);
} // namespace

FakeDevice::FakeDevice (int deviceEnd) : end (deviceEnd), thread ([this] { run(); })
{
    // A program started later must not hold this end too, or a hang-up here would not reach its side.
    ::fcntl (end, F_SETFD, ::fcntl (end, F_GETFD) | FD_CLOEXEC);
}

FakeDevice::~FakeDevice()
{
    stopping = true;
    thread.join();
}

void FakeDevice::setBehaviour (Behaviour b, std::size_t length)
{
    const std::lock_guard guard (lock);
    behaviour = b;
    partialLength = length;
}

void FakeDevice::setMcuVersion (const std::string& version)
{
    const std::lock_guard guard (lock);
    mcuVersion = version;
}

void FakeDevice::setEspVersion (const std::string& version)
{
    const std::lock_guard guard (lock);
    espVersion = version;
}

void FakeDevice::setResponder (std::function<std::optional<Bytes> (const Bytes&)> r)
{
    const std::lock_guard guard (lock);
    responder = std::move (r);
}

void FakeDevice::onDfuCommand (std::function<void()> r)
{
    const std::lock_guard guard (lock);
    restart = std::move (r);
}

void FakeDevice::vanishMidAnswer (std::function<bool (const Bytes&)> when, std::size_t length,
                                  std::function<void()> gone, LineEnd lineEnd)
{
    const std::lock_guard guard (lock);
    vanishWhen = std::move (when);
    vanishLength = length;
    vanishEnd = lineEnd;
    vanished = std::move (gone);
}

std::vector<FakeDevice::Bytes> FakeDevice::requests() const
{
    const std::lock_guard guard (lock);
    return received;
}

FakeDevice::Bytes FakeDevice::payloadOf (const std::string& text)
{
    Bytes payload (text.begin(), text.end());
    payload.resize (16, 0);
    return payload;
}

FakeDevice::Bytes FakeDevice::answerTo (const Bytes& request, const Bytes& payload)
{
    const std::uint8_t command = request.size() > 2 ? request[2] : 0;
    const std::uint8_t type = request.size() > 3 ? request[3] : 0;
    return devicePacket (command, static_cast<std::uint8_t> (type + 0x60), payload);
}

void FakeDevice::run()
{
    Bytes pending;

    while (! stopping)
    {
        pollfd ready { .fd = end, .events = POLLIN, .revents = 0 };

        if (::poll (&ready, 1, 20) <= 0 || (ready.revents & POLLIN) == 0)
        {
            // A PTY whose other side nobody holds open reports a hang-up over and over.
            if (ready.revents != 0)
                ::usleep (10'000);

            continue;
        }

        std::uint8_t chunk[256];
        const auto got = ::read (end, chunk, sizeof chunk);

        if (got <= 0)
        {
            ::usleep (10'000);
            continue;
        }

        pending.insert (pending.end(), chunk, chunk + got);

        while (pending.size() >= packetSize)
        {
            const Bytes request (pending.begin(), pending.begin() + packetSize);
            pending.erase (pending.begin(), pending.begin() + packetSize);
            handle (request);
        }
    }
}

void FakeDevice::handle (const Bytes& request)
{
    std::unique_lock guard (lock);

    if (hungUp)
        return;

    received.push_back (request);

    if (responder)
    {
        // Called without the lock, so that it may change the device.
        const auto respond = responder;
        guard.unlock();

        if (const auto custom = respond (request))
            send (*custom);

        return;
    }

    const bool isDfu = request[2] == 0x7F;
    const auto& version = request[7] == 0x03 ? espVersion : mcuVersion;
    const auto correct = answerTo (request, isDfu ? Bytes (16, 0) : payloadOf (version));
    const auto restartNow = isDfu ? restart : std::function<void()>();
    const auto length = partialLength;

    if (vanishWhen && vanishWhen (request))
    {
        hungUp = true;
        const auto cut = static_cast<long> (std::min (vanishLength, correct.size()));
        const auto lineEnd = vanishEnd;
        const auto gone = vanished;
        guard.unlock();
        send (Bytes (correct.begin(), correct.begin() + cut));
        waitUntilRead();

        if (lineEnd == LineEnd::ioError)
        {
            failReads();
            // The rest comes to a line that can no longer be read: the reader's next read fails.
            send (Bytes (correct.begin() + cut, correct.end()));
            waitUntilLetGo();
        }

        hangUp();

        if (gone)
            gone();

        return;
    }

    switch (behaviour)
    {
        case Behaviour::answer:
            guard.unlock();
            send (correct);
            break;
        case Behaviour::partial:
            guard.unlock();
            send (Bytes (correct.begin(),
                         correct.begin() + static_cast<long> (std::min (length, correct.size()))));
            break;
        case Behaviour::split:
        {
            guard.unlock();
            const auto cut = correct.begin() + static_cast<long> (std::min (length, correct.size()));
            send (Bytes (correct.begin(), cut));
            waitUntilRead();
            send (Bytes (cut, correct.end()));
            break;
        }
        case Behaviour::garbage:
            guard.unlock();
            send (Bytes (packetSize, 0x55));
            break;
        case Behaviour::silent: guard.unlock(); break;
        case Behaviour::vanish:
            hungUp = true;
            guard.unlock();
            hangUp();
            return;
    }

    if (restartNow)
        restartNow();
}

void FakeDevice::send (const Bytes& bytes)
{
    for (std::size_t done = 0; done < bytes.size();)
    {
        const auto wrote = ::write (end, bytes.data() + done, bytes.size() - done);

        if (wrote < 0 && errno != EAGAIN && errno != EINTR)
            return;

        if (wrote > 0)
            done += static_cast<std::size_t> (wrote);
    }
}

void FakeDevice::waitUntilRead() const
{
    // The line's own end beside the reader's, to see what is still unread there.
    const int line = ::ioctl (end, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

    if (line < 0)
        return;

    const auto deadline = std::chrono::steady_clock::now() + readerLimit;
    bool read = false;

    while (! read && ! stopping && std::chrono::steady_clock::now() < deadline)
    {
        // Asked whether input is there, the line first takes in what is still on its way to it.
        pollfd input { .fd = line, .events = POLLIN, .revents = 0 };
        ::poll (&input, 1, 0);
        int unread = 0;
        read = ::ioctl (line, FIONREAD, &unread) == 0 && unread == 0;

        if (! read)
            ::usleep (1'000);
    }

    ::close (line);
}

void FakeDevice::failReads()
{
    // A locked PTY refuses to open its line again, and the refused open marks the line with an I/O error,
    // which every later read reports, as a USB serial driver marks the line of a device that is gone.
    const int locked = 1;
    ::ioctl (end, TIOCSPTLCK, &locked);

    if (const int line = ::ioctl (end, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); line >= 0)
        ::close (line);
}

void FakeDevice::waitUntilLetGo() const
{
    const auto deadline = std::chrono::steady_clock::now() + readerLimit;

    // This end reports a hang-up once nobody holds the line open.
    while (! stopping && std::chrono::steady_clock::now() < deadline)
    {
        pollfd line { .fd = end, .events = 0, .revents = 0 };

        if (::poll (&line, 1, 20) == 1 && (line.revents & POLLHUP) != 0)
            return;
    }
}

void FakeDevice::hangUp()
{
    // The PTY's device end belongs to the world, which closes it later: putting /dev/null in its place
    // closes the line now and leaves the world a harmless descriptor to close.
    const int nothing = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2 (nothing, end);
    ::close (nothing);
}
} // namespace sim
