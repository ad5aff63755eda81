/*
 * Drives MainComponent through scripted states that write every call into a journal, so a test can
 * read which state handled which event and in what order. ButtonClicked moves a state to the next
 * name in its chain; other events leave it where it is. Tasks given to runTask run on another
 * thread and answer through the task link, so the tests pump the message loop before they look at
 * results. Gates hold a task at a chosen point, which makes the interleaving fixed instead of a
 * matter of timing.
 */
#include "MainComponent.h"
#include "Product.h"
#include "vl/log/Level.h"
#include "vl/log/SinkList.h"
#include "vl/log/StreamSink.h"

#include "support/Gate.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

using testsupport::Gate;
using testsupport::pumpUntil;

namespace
{
/** What the scripted states did, in order; touched on the message thread only. */
using Journal = std::vector<std::string>;

// Turns an event into journal text by trying the known types in turn: a successful TaskFinished
// with "second" becomes "TaskFinished(ok,second)", and a missing version reads "none".
std::string describe (const Event& event)
{
    if (dynamic_cast<const ButtonClicked*> (&event) != nullptr)
        return "ButtonClicked";

    if (const auto* finished = dynamic_cast<const TaskFinished*> (&event))
        return "TaskFinished(" + std::string (finished->success ? "ok" : "failed") + "," + finished->message +
               ")";

    if (const auto* prepared = dynamic_cast<const PrepFinished*> (&event))
        return "PrepFinished(" + prepared->version.value_or ("none") + ")";

    return "other";
}

/** A state that journals every call and moves to a state named `next` on ButtonClicked. The chain of names
    ends with an empty name, a state that handles nothing. */
class ScriptedState final : public ClonableState<ScriptedState>
{
public:
    // Keeps a pointer to the journal, which must outlive the component: closing the component
    // still writes an exit line. The tests therefore declare the journal first.
    ScriptedState (MainComponent* owner, Journal& journal, std::vector<std::string> names)
        : ClonableState (owner), journal (&journal), names (std::move (names))
    {
    }

    void enter() const override
    {
        // Records the picture prefix at the moment of entry, which shows whether the pictures were
        // loaded before the state was entered.
        journal->push_back (name() + ".enter prefix=" + mc->getLoadedImagePrefix());

        if (onEnter)
            onEnter (*mc);
    }

    void exit() override { journal->push_back (name() + ".exit"); }

    std::unique_ptr<State> handle (const Event& event) override
    {
        journal->push_back (name() + ".handle " + describe (event));

        // Null means stay in this state. The last name of a chain has no successor, so with { "A",
        // "B" } A moves to B, and B returns null even for ButtonClicked.
        if (names.size() < 2 || dynamic_cast<const ButtonClicked*> (&event) == nullptr)
            return nullptr;

        // Drops the first name: { "A", "B", "C" } hands on { "B", "C" }. The successor gets no
        // onEnter, so that callback runs for the initial state alone.
        return std::make_unique<ScriptedState> (mc, *journal, std::vector (names.begin() + 1, names.end()));
    }

    // Needs at least one name. The check in handle keeps this true, as a chain is shortened only
    // when it has two or more.
    std::string name() const { return names.front(); }

    std::function<void (MainComponent&)> onEnter;

private:
    Journal* journal;
    std::vector<std::string> names;
};

std::unique_ptr<MainComponent> makeComponent (Journal& journal, std::vector<std::string> names,
                                              std::function<void (MainComponent&)> onEnter = {})
{
    // The factory captures this function's parameters by reference, so it has to be called while
    // the component is being constructed and not later.
    return std::make_unique<MainComponent> (
        [&] (MainComponent& owner)
        {
            auto state = std::make_unique<ScriptedState> (&owner, journal, names);
            // Moved out, so a second call of the factory would find no callback.
            state->onEnter = std::move (onEnter);
            return state;
        });
}

} // namespace

TEST (EngineTest, StartsInTheInitialStateWithTheThreadRunningAndTheSizeSet)
{
    Journal journal;
    std::atomic<bool> taskRan = false;
    int widthAtEnter = 0;
    int heightAtEnter = 0;

    // The callback runs during entry, so it sees the size as the first state sees it, and its task
    // shows that runTask can already be used there.
    auto component = makeComponent (journal, { "A" },
                                    [&] (MainComponent& owner)
                                    {
                                        widthAtEnter = owner.getWidth();
                                        heightAtEnter = owner.getHeight();
                                        owner.runTask ([&] { taskRan = true; });
                                    });

    // Checked before any message is pumped: the initial state is entered within the constructor.
    EXPECT_EQ (journal, Journal ({ "A.enter prefix=sentrox" }));
    EXPECT_EQ (widthAtEnter, 375);
    EXPECT_EQ (heightAtEnter, 667);
    EXPECT_TRUE (pumpUntil ([&] { return taskRan.load(); }));

    component.reset();
    EXPECT_EQ (journal.back(), "A.exit");
}

TEST (EngineTest, EventsFromTheTaskThreadAreHandledInOrderTheSecondByTheNewState)
{
    Journal journal;
    Gate posted;

    auto component =
        makeComponent (journal, { "A", "B", "C" },
                       [&] (MainComponent& owner)
                       {
                           // The link is fetched here and captured by value, so the task posts
                           // without touching the component itself.
                           owner.runTask (
                               [&, link = owner.taskLink()]
                               {
                                   link->postEvent (std::make_unique<ButtonClicked>());
                                   link->postEvent (std::make_unique<TaskFinished> (true, "second"));
                                   posted.open();
                               });
                       });

    // Both are queued before the message loop runs, so one drain of the queue handles them.
    ASSERT_TRUE (posted.wait());
    // Five entries: A's entry, three for the click (handle, exit, enter) and one for the event
    // that B handles.
    ASSERT_TRUE (pumpUntil ([&] { return journal.size() >= 5; }));

    EXPECT_EQ (journal, Journal ({ "A.enter prefix=sentrox", "A.handle ButtonClicked", "A.exit",
                                   "B.enter prefix=sentrox", "B.handle TaskFinished(ok,second)" }));
}

TEST (EngineTest, AnUnhandledEventIsDroppedNotKeptForTheNextState)
{
    Journal journal;
    auto component = makeComponent (journal, { "A", "B" });

    component->postEvent (std::make_unique<PrepFinished> (std::optional<std::string> ("1.2.0")));
    component->postEvent (std::make_unique<ButtonClicked>());
    component->postEvent (std::make_unique<TaskFinished> (false, "late"));
    ASSERT_TRUE (pumpUntil ([&] { return journal.size() >= 6; }));
    ASSERT_TRUE (testsupport::drainPosted()); // nothing more is on its way

    // Had the PrepFinished that A ignored been kept, B would have journaled it after its entry.
    EXPECT_EQ (journal,
               Journal ({ "A.enter prefix=sentrox", "A.handle PrepFinished(1.2.0)", "A.handle ButtonClicked",
                          "A.exit", "B.enter prefix=sentrox", "B.handle TaskFinished(failed,late)" }));
}

TEST (EngineTest, TheDetectedModelsPicturesAreLoadedBeforeTheNextStateIsEntered)
{
    Journal journal;
    auto component = makeComponent (journal, { "A", "B", "C" });

    // Setting the product loads nothing by itself; the prefix changes with the next move to
    // another state.
    product::detectedProduct = &product::tovikDuo();
    component->postEvent (std::make_unique<ButtonClicked>());
    component->postEvent (std::make_unique<ButtonClicked>());
    // The result is kept, not asserted at once: a failed ASSERT would leave the test with the
    // global product still set for the tests after it.
    const bool done = pumpUntil ([&] { return journal.size() >= 7; });
    product::detectedProduct = nullptr; // only a test may take detection back

    ASSERT_TRUE (done);
    // Entry 3 follows A's enter, handle and exit; three entries later C is entered.
    EXPECT_EQ (journal[3], "B.enter prefix=tovik_duo");
    EXPECT_EQ (journal[6], "C.enter prefix=tovik_duo");
}

TEST (EngineTest, TasksRunOneAtATimeInQueueOrder)
{
    Journal journal;
    auto component = makeComponent (journal, { "A" });

    Gate releaseFirst;
    Gate firstStarted;
    std::mutex orderMutex;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;

    const auto record = [&] (int number)
    {
        // Counted before the lock is taken, so a task waiting for the mutex still counts as
        // running and an overlap would show as 2.
        const int now = ++running;
        mostAtOnce = std::max (mostAtOnce.load(), now);
        {
            const std::lock_guard lock (orderMutex);
            order.push_back (number);
        }
        --running;
    };

    // The first task blocks until it is released, so tasks 2 to 5 pile up behind it and their
    // order can be observed.
    component->runTask (
        [&]
        {
            firstStarted.open();
            releaseFirst.wait();
            record (1);
        });

    for (int number = 2; number <= 5; ++number)
        component->runTask ([&, number] { record (number); });

    // Without this wait the empty list below would prove nothing, since the first task might not
    // have begun.
    ASSERT_TRUE (firstStarted.wait());
    {
        const std::lock_guard lock (orderMutex);
        EXPECT_TRUE (order.empty()) << "a task started while the first was still running";
    }

    releaseFirst.open();
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const std::lock_guard lock (orderMutex);
            return order.size() == 5;
        }));

    EXPECT_EQ (order, std::vector ({ 1, 2, 3, 4, 5 }));
    EXPECT_EQ (mostAtOnce.load(), 1);
}

TEST (EngineTest, ProgressReachesTheComponentAndIsDroppedOnceItIsGone)
{
    Journal journal;
    auto component = makeComponent (journal, { "A" });
    // The callback is made from the link, not the component, so it can still be called after the
    // component is gone.
    const auto progress = TaskLink::progressCallback (component->taskLink());

    testsupport::LogCapture log;
    component->runTask ([progress] { progress (42); });
    // Searching text() leaves the log in place; take() below empties it for the second half.
    ASSERT_TRUE (pumpUntil ([&] { return log.text().find ("pct=42") != std::string::npos; }));
    EXPECT_EQ (log.take(),
               std::vector<std::string> ({ "[INFO ] setProgressPercent pct=42 subtitle='  42%'" }));

    // One value is on its way to the message thread when the component goes; another comes after.
    Gate sent;
    component->runTask (
        [progress, &sent]
        {
            progress (50);
            sent.open();
        });
    // By now 50 has been reported, but no message has been pumped since, so it is still pending
    // when the component goes.
    ASSERT_TRUE (sent.wait());
    component.reset();
    progress (60);
    ASSERT_TRUE (testsupport::drainPosted());

    // Neither reached a screen: a view that shows a percentage logs it.
    EXPECT_EQ (log.take(), std::vector<std::string>());
}

TEST (EngineTest, ClosingWhileATaskRunsNeitherWaitsForItNorLetsItPost)
{
    Journal journal;
    testsupport::LogCapture log;
    auto component = makeComponent (journal, { "A", "B" });

    Gate started;
    Gate release;
    Gate finished;
    // Starts as true, so the false expected at the end can come from nothing but the refused post.
    std::atomic<bool> postAccepted = true;
    std::atomic<bool> queuedTaskRan = false;
    // Moved into the queued task below, which then holds the one reference. The weak pointer
    // expires when that task is destroyed, even though it never ran.
    auto queuedToken = std::make_shared<int> (0);
    const std::weak_ptr<int> queuedTokenWatch = queuedToken;

    component->runTask (
        [&, link = component->taskLink()]
        {
            started.open();
            release.wait();
            postAccepted = link->postEvent (std::make_unique<ButtonClicked>());
            link->reportProgress (100);
            finished.open();
        });
    component->runTask ([&, token = std::move (queuedToken)] { queuedTaskRan = true; });

    // Once the first task is running, the second is sure to be still in the queue.
    ASSERT_TRUE (started.wait());
    component.reset(); // must return although the first task is still blocked

    EXPECT_TRUE (queuedTokenWatch.expired())
        << "a task that never started must be dropped with the component";
    EXPECT_EQ (journal.back(), "A.exit");
    // The level and the message are looked for separately because other text stands between them
    // in the line.
    EXPECT_NE (log.text().find ("[WARN ]"), std::string::npos);
    EXPECT_NE (log.text().find ("} Closing while a task is still running; it is left to finish on its own\n"),
               std::string::npos);

    // Released after the component is gone, so the post and the progress report both meet a closed
    // link. The wait for finished also keeps the locals alive that the task captured by reference.
    release.open();
    ASSERT_TRUE (finished.wait());
    ASSERT_TRUE (testsupport::drainPosted());

    EXPECT_FALSE (postAccepted.load());
    EXPECT_FALSE (queuedTaskRan.load());
    EXPECT_EQ (journal.back(), "A.exit");
}

TEST (EngineTest, ClosingWithAnIdleThreadStopsItAndDropsPendingEvents)
{
    Journal journal;
    testsupport::LogCapture log;
    auto component = makeComponent (journal, { "A", "B" });

    // No message is pumped before the reset, so the click is still pending and A never handles it.
    component->postEvent (std::make_unique<ButtonClicked>());
    component.reset();
    ASSERT_TRUE (testsupport::drainPosted());

    EXPECT_EQ (journal, Journal ({ "A.enter prefix=sentrox", "A.exit" }));
    // An idle thread stops without the warning that a running task causes.
    EXPECT_EQ (log.text(), "");
}
