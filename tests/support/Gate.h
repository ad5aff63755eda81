#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport
{
/** A one-way gate between threads: closed until opened, then open for good. */
class Gate
{
public:
    void open()
    {
        // Notified under the lock: a waiter may destroy the gate as soon as it sees it open.
        const std::lock_guard lock (mutex);
        isOpen = true;
        changed.notify_all();
    }

    /** Waits until the gate is open; false when the limit passed first. */
    bool wait (std::chrono::milliseconds limit = std::chrono::seconds (10))
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, limit, [this] { return isOpen; });
    }

    bool opened()
    {
        const std::lock_guard lock (mutex);
        return isOpen;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
};
} // namespace testsupport
