/*
 * Checks the text the application object logs for an uncaught exception: its own message, or a
 * fixed phrase when no exception object is given, followed by the source file and line.
 */
#include "FirmwareUpdaterApp.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
juce::JUCEApplicationBase* neverCalled()
{
    return nullptr;
}

/** The application object as the program has it, not started: JUCE wants to know how one would be made. */
struct FirmwareUpdaterAppTest : testing::Test
{
    FirmwareUpdaterAppTest() { juce::JUCEApplicationBase::createInstance = &neverCalled; }
    // The test's locals are gone before this runs, so the app has been destroyed by the time the
    // function is cleared for later tests.
    ~FirmwareUpdaterAppTest() override { juce::JUCEApplicationBase::createInstance = nullptr; }
};
} // namespace

TEST_F (FirmwareUpdaterAppTest, AnExceptionThatEscapesIsLoggedAsAnError)
{
    testsupport::LogCapture log;
    FirmwareUpdaterApp app;
    const std::runtime_error error ("no more memory for the image");

    app.unhandledException (&error, "juce_Messaging_linux.cpp", 123);
    app.unhandledException (nullptr, "juce_Thread.cpp", 45);

    EXPECT_EQ (log.take(),
               (std::vector<std::string> {
                   "[ERROR] Unhandled exception: no more memory for the image (caught at "
                   "juce_Messaging_linux.cpp:123)",
                   "[ERROR] Unhandled exception: of an unknown type (caught at juce_Thread.cpp:45)" }));
}
