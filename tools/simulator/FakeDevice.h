#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim
{
/** The firmware behind a simulated control port: reads 24-byte requests on the device end of the port's PTY
    and answers them the way it is told to. Its own thread; every setter may be called while it runs. */
class FakeDevice
{
public:
    using Bytes = std::vector<std::uint8_t>;

    enum class Behaviour
    {
        answer,  // a correct answer to every request
        partial, // the first partialLength bytes of the correct answer
        split,   // the correct answer in two writes: partialLength bytes, the rest once the reader took them
        garbage, // 24 bytes that are no packet
        silent,  // reads the request and sends nothing
        vanish,  // reads the request and hangs up the line, as a pulled cable does
    };

    /** Answers on this end of a port (UsbWorld::deviceEnd), which stays the world's. */
    explicit FakeDevice (int deviceEnd);
    ~FakeDevice();

    FakeDevice (const FakeDevice&) = delete;
    FakeDevice& operator= (const FakeDevice&) = delete;

    void setBehaviour (Behaviour behaviour, std::size_t partialLength = 10);

    /** What the version queries report, as payload text (at most 16 bytes). */
    void setMcuVersion (const std::string& version);
    void setEspVersion (const std::string& version);

    /** Answers every request with exactly these bytes instead; nullopt for no answer. */
    void setResponder (std::function<std::optional<Bytes> (const Bytes& request)> responder);

    /** Runs on the device's thread after the DFU command was answered, as the firmware restarting. */
    void onDfuCommand (std::function<void()> restart);

    /** How the line ends when the board goes: it hangs up; or, as a USB serial driver does once its device
        is gone, every read of it fails with an I/O error, and it hangs up once the reader has let it go. */
    enum class LineEnd
    {
        hangUp,
        ioError,
    };

    /** The first request that `when` picks gets only the first `length` bytes of its correct answer, and
        then the line ends, as on a board that goes while it answers; `gone` runs then, on the device's
        thread. The line ends only once the reader has taken those bytes: an end drops what it has not read
        yet. Later requests go unanswered. */
    void vanishMidAnswer (std::function<bool (const Bytes& request)> when, std::size_t length,
                          std::function<void()> gone, LineEnd lineEnd = LineEnd::hangUp);

    /** Every whole request received so far, in order. */
    std::vector<Bytes> requests() const;

    /** A correct answer: the request's command, its type plus 0x60, the payload, and the checksum. */
    static Bytes answerTo (const Bytes& request, const Bytes& payload);

    /** The payload bytes of a text, zero-padded to 16. */
    static Bytes payloadOf (const std::string& text);

private:
    void run();
    void handle (const Bytes& request);
    void send (const Bytes& bytes);
    void waitUntilRead() const;
    void failReads();
    void waitUntilLetGo() const;
    void hangUp();

    int end;
    std::atomic<bool> stopping { false };

    mutable std::mutex lock; // guards everything below
    Behaviour behaviour = Behaviour::answer;
    std::size_t partialLength = 10;
    std::string mcuVersion = "1.0.12";
    std::string espVersion = "1.0.5";
    std::function<std::optional<Bytes> (const Bytes&)> responder;
    std::function<void()> restart;
    std::function<bool (const Bytes&)> vanishWhen;
    std::size_t vanishLength = 0;
    LineEnd vanishEnd = LineEnd::hangUp;
    std::function<void()> vanished;
    std::vector<Bytes> received;
    bool hungUp = false;

    std::thread thread; // last: starts when everything else is ready
};
} // namespace sim
