#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/** One background thread that runs queued tasks strictly one at a time, oldest first.

    The engine never interrupts a running task, and tasks have no cancellation point. So that closing the
    window never waits on a task that may run for minutes, stop() waits only for a grace period; a task
    still running then is left to finish on its own, after which the thread ends by itself. Everything the
    thread touches lives in a block that it shares, so nothing it uses is freed under it. */
class TaskThread final
{
public:
    explicit TaskThread (std::string threadName);
    ~TaskThread();

    TaskThread (const TaskThread&) = delete;
    TaskThread& operator= (const TaskThread&) = delete;

    /** Starts the thread; call once. */
    void start();

    /** Appends a task and wakes the thread. The task must not be empty. */
    void queue (std::function<void()> task);

    /** Drops the tasks that have not started, asks the thread to end, and waits up to the grace period for
        a running task to return. True when the thread has ended; false when it was left running. */
    bool stop (std::chrono::milliseconds grace);

    /** True between start() and stop(). */
    bool isRunning() const noexcept { return thread.joinable(); }

private:
    struct Shared
    {
        std::mutex taskMutex; // guards taskQueue and shouldExit
        std::deque<std::function<void()>> taskQueue;
        bool shouldExit = false;
        std::condition_variable wake;

        std::mutex finishedMutex; // guards finished
        bool finished = false;
        std::condition_variable finishedChanged;
    };

    static void run (std::shared_ptr<Shared> shared, std::string name);

    const std::string name;
    const std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread thread;
};
