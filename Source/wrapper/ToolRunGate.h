#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

/** Whether a tool may still be started, and which runs are still going: a run that was begun is never cut
    off by the program ending, and none begins once the program is closing.

    One per process (toolRunGate()), never destroyed: a task left running as the process ends may still
    ask it. */
class ToolRunGate final
{
public:
    /** A run let through; the gate counts it as going until this is destroyed. */
    class Pass final
    {
    public:
        Pass() = default;
        explicit Pass (ToolRunGate& gate) : owner (&gate) {}
        ~Pass();

        Pass (Pass&& other) noexcept;
        Pass& operator= (Pass&&) = delete;
        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

        /** False when the run was refused. */
        explicit operator bool() const noexcept { return owner != nullptr; }

    private:
        ToolRunGate* owner = nullptr;
    };

    /** Lets a run begin, unless the gate is closed: then the pass is empty and the run must not begin. */
    Pass enter();

    /** From now on no run begins. Runs already going are not touched. */
    void close();

    /** The number of runs still going. */
    int runsGoing();

    /** Waits until no run is going, for at most the time given; true when none is. */
    bool waitUntilNoneGoing (std::chrono::milliseconds limit);

    /** True once close() has been called. */
    bool isClosed();

    /** Tests only: opens a closed gate again, once nothing runs. The product never calls this. */
    void reopenForTests();

private:
    void leave();

    std::mutex mutex; // guards closed and going
    std::condition_variable noneGoing;
    bool closed = false;
    int going = 0;
};

/** The process's gate, which the subprocess runner passes every run through. */
ToolRunGate& toolRunGate();
