/*
 * Runs queued closures on one std::thread whose static run() owns a share of the state block and
 * so can outlive this object. queue() and stop() change that state under taskMutex and then signal
 * wake. On its way out run() sets finished under a second mutex, which gives stop() the timed wait
 * that std::thread::join lacks.
 */
#include "TaskThread.h"

#include <juce_core/juce_core.h>

TaskThread::TaskThread (std::string threadName) : name (std::move (threadName)) {}

TaskThread::~TaskThread()
{
    // Destroying a joinable std::thread ends the process, so an owner that never called stop()
    // gets one here, with no waiting for a running task.
    if (thread.joinable())
        stop (std::chrono::milliseconds (0));
}

void TaskThread::start()
{
    jassert (! thread.joinable());
    thread = std::thread (&TaskThread::run, shared, name);
}

void TaskThread::queue (std::function<void()> task)
{
    if (task == nullptr)
    {
        jassertfalse; // calling it would end the process
        return;
    }

    {
        const std::lock_guard lock (shared->taskMutex);

        if (shared->shouldExit)
            return;

        shared->taskQueue.push_back (std::move (task));
    }

    shared->wake.notify_one();
}

bool TaskThread::stop (std::chrono::milliseconds grace)
{
    std::deque<std::function<void()>> dropped;

    {
        const std::lock_guard lock (shared->taskMutex);
        shared->shouldExit = true;
        // Only swapped here: a task's destructor could take long or call queue(), which locks this
        // same mutex.
        dropped.swap (shared->taskQueue);
    }

    shared->wake.notify_one();
    dropped.clear(); // destroyed here, outside the lock, without running

    if (! thread.joinable())
        return true;

    bool ended = false;

    {
        std::unique_lock lock (shared->finishedMutex);
        // The predicate also catches a thread that finished before the wait began.
        ended = shared->finishedChanged.wait_for (lock, grace, [this] { return shared->finished; });
    }

    if (ended)
        thread.join();
    else
        thread.detach();

    return ended;
}

void TaskThread::run (std::shared_ptr<Shared> shared, std::string name)
{
    juce::Thread::setCurrentThreadName (name);

    for (;;)
    {
        std::function<void()> task;

        {
            std::unique_lock lock (shared->taskMutex);
            shared->wake.wait (lock, [&] { return shared->shouldExit || ! shared->taskQueue.empty(); });

            if (shared->shouldExit)
                break;

            task = std::move (shared->taskQueue.front());
            shared->taskQueue.pop_front();
        }

        // Run without the lock, so a task may itself call queue(). An exception leaving it would
        // end the process.
        task();
    }

    {
        const std::lock_guard lock (shared->finishedMutex);
        shared->finished = true;
    }

    shared->finishedChanged.notify_all();
}
