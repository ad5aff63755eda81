#include "ToolRunGate.h"

#include <utility>

ToolRunGate::Pass::~Pass()
{
    if (owner != nullptr)
        owner->leave();
}

ToolRunGate::Pass::Pass (Pass&& other) noexcept : owner (std::exchange (other.owner, nullptr)) {}

ToolRunGate::Pass ToolRunGate::enter()
{
    const std::lock_guard lock (mutex);

    if (closed)
        return {};

    ++going;
    return Pass (*this);
}

void ToolRunGate::leave()
{
    // Under the lock: a waiter that sees no run going may destroy a gate of its own at once.
    const std::lock_guard lock (mutex);
    --going;
    noneGoing.notify_all();
}

void ToolRunGate::close()
{
    const std::lock_guard lock (mutex);
    closed = true;
}

int ToolRunGate::runsGoing()
{
    const std::lock_guard lock (mutex);
    return going;
}

bool ToolRunGate::waitUntilNoneGoing (std::chrono::milliseconds limit)
{
    std::unique_lock lock (mutex);
    return noneGoing.wait_for (lock, limit, [this] { return going == 0; });
}

bool ToolRunGate::isClosed()
{
    const std::lock_guard lock (mutex);
    return closed;
}

void ToolRunGate::reopenForTests()
{
    std::unique_lock lock (mutex);
    noneGoing.wait (lock, [this] { return going == 0; });
    closed = false;
}

ToolRunGate& toolRunGate()
{
    // Never destroyed, like the log: a task left running while the process ends may still pass.
    static auto& instance = *new ToolRunGate;
    return instance;
}
