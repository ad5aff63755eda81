/*
 * Takes TaskThread through its life: start under a name, queueing, stop with a time limit, and
 * destruction while a task is still running. Gates let the two threads meet at known points
 * instead of after guessed delays. Where a test must know that a task was dropped, the task owns
 * the sole reference to a token, and a weak_ptr watches it expire.
 */
#include "TaskThread.h"

#include "support/Gate.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>

using testsupport::Gate;

TEST (TaskThreadTest, RunsTasksOnAThreadOfItsOwnName)
{
    TaskThread thread ("task");
    thread.start();

    Gate done;
    std::string name;
    bool onOtherThread = false;
    const auto caller = std::this_thread::get_id();

    thread.queue (
        [&]
        {
            char buffer[32] = {};
            pthread_getname_np (pthread_self(), buffer, sizeof (buffer));
            name = buffer;
            onOtherThread = std::this_thread::get_id() != caller;
            done.open();
        });

    // The gate opens after both results are written, so reading them below does not race with the
    // task.
    ASSERT_TRUE (done.wait());
    EXPECT_EQ (name, "task");
    EXPECT_TRUE (onOtherThread);
    EXPECT_TRUE (thread.stop (std::chrono::milliseconds (1000)));
    EXPECT_FALSE (thread.isRunning());
}

TEST (TaskThreadTest, AThreadThatWasNeverStartedStopsAtOnceAndTakesNoTasks)
{
    TaskThread thread ("task");
    auto token = std::make_shared<int> (0);
    const std::weak_ptr<int> watch = token;

    thread.queue ([token = std::move (token)] {});
    EXPECT_TRUE (thread.stop (std::chrono::milliseconds (0)));
    // Expired means that the queued closure itself is destroyed, not just left unrun.
    EXPECT_TRUE (watch.expired());

    std::atomic<bool> ran = false;
    thread.queue ([&] { ran = true; });
    EXPECT_FALSE (ran.load());
}

TEST (TaskThreadTest, TasksQueuedAfterStopAreIgnored)
{
    TaskThread thread ("task");
    thread.start();
    ASSERT_TRUE (thread.stop (std::chrono::milliseconds (1000)));

    auto token = std::make_shared<int> (0);
    const std::weak_ptr<int> watch = token;
    thread.queue ([token = std::move (token)] {});
    EXPECT_TRUE (watch.expired());
}

TEST (TaskThreadTest, ALeftRunningTaskFinishesAndTheThreadEndsByItself)
{
    // The gates sit outside the inner block because the task still uses them by reference after
    // thread is destroyed.
    Gate started;
    Gate release;
    Gate taskReturned;
    auto shared = std::make_shared<int> (0);
    const std::weak_ptr<int> watch = shared;

    {
        TaskThread thread ("task");
        thread.start();
        thread.queue (
            [&, shared = std::move (shared)]
            {
                started.open();
                release.wait();
                taskReturned.open();
            });

        ASSERT_TRUE (started.wait());
        // The task is waiting for release, which opens only further down, so stop runs out of its
        // 10 ms.
        EXPECT_FALSE (thread.stop (std::chrono::milliseconds (10)));
    } // the owner is gone; the thread keeps what it needs

    release.open();
    ASSERT_TRUE (taskReturned.wait());

    // The task's captures go with it once the thread has moved on.
    for (int attempt = 0; attempt < 1000 && ! watch.expired(); ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_TRUE (watch.expired());
}
