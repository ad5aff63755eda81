/*
 * Checks that a SIGTERM raised in this process reaches the QuitSignal callback through the message
 * loop, and that the earlier handler is back once the object is gone.
 */
#include "linux/QuitSignal.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// Passing no new action makes sigaction() report the current handler without changing it.
void (*currentTermHandler()) (int)
{
    struct sigaction now
    {
    };
    ::sigaction (SIGTERM, nullptr, &now);
    return now.sa_handler;
}

// The process lives on, and the quit arrives on the message thread, once for each signal.
TEST (QuitSignal, SigtermBecomesAQuitOnTheMessageThread)
{
    const auto before = currentTermHandler();
    int quits = 0;
    bool onMessageThread = false;

    {
        const QuitSignal signal (
            [&]
            {
                ++quits;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            });

        ASSERT_EQ (::raise (SIGTERM), 0);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return quits == 1; }));
        EXPECT_TRUE (onMessageThread);

        // A second signal shows that the first one didn't use up the handler.
        ASSERT_EQ (::raise (SIGTERM), 0);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return quits == 2; }));
    }

    EXPECT_EQ (currentTermHandler(), before);
}
} // namespace
