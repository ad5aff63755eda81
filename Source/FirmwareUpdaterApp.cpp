#include "FirmwareUpdaterApp.h"

#include "BuildInfo.h"
#include "LogSetup.h"
#include "MainComponent.h"
#include "look/FontSetup.h"
#include "runlog/RunLog.h"
#include "vl/log/Logger.h"
#include "wrapper/Subprocess.h"
#include "wrapper/ToolRunGate.h"

namespace
{
// What the runner's own budget leaves over, so that the wait never ends before a run that keeps to it.
constexpr auto afterCloseMargin = std::chrono::seconds (5);

#if JUCE_LINUX
// Only the program's own lock says why a start ends; JUCE's ends a second one without a word.
void showAndQuit (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::InfoIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  [] (int) { juce::JUCEApplication::quit(); });
}
#endif
} // namespace

const juce::String FirmwareUpdaterApp::getApplicationName()
{
    return "Sentrox Firmware Updater";
}

const juce::String FirmwareUpdaterApp::getApplicationVersion()
{
    return buildinfo::version;
}

bool FirmwareUpdaterApp::moreThanOneInstanceAllowed()
{
    // Two updaters driving one device at once could leave it half written. On Linux the program's own lock
    // sees to that for each user (JUCE's is one for the whole computer, and its second start says nothing).
#if JUCE_LINUX
    return true;
#else
    return false;
#endif
}

void FirmwareUpdaterApp::initialise (const juce::String&)
{
    setUpFonts();

    if (! takeInstanceLock())
        return;

    setupLogging();
    runlog::logStart (getApplicationName(), getApplicationVersion());
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
#if JUCE_LINUX
    xEvents = std::make_unique<XEventPump> (*mainWindow);
    quitSignal = std::make_unique<QuitSignal> (
        [this]
        {
            vl::log::logger().info ("SIGTERM: quitting as the close button does");
            systemRequestedQuit();
        });
#endif
}

bool FirmwareUpdaterApp::takeInstanceLock()
{
#if JUCE_LINUX
    instanceLock = std::make_unique<InstanceLock> (instanceLockFolder());

    if (instanceLock->outcome() == InstanceLock::Outcome::held)
        return true;

    // The running one writes this log: it is not rotated under it.
    setupLogging (false);
    runlog::logStart (getApplicationName(), getApplicationVersion());
    const auto name = getApplicationName();
    setApplicationReturnValue (1);

    if (instanceLock->outcome() == InstanceLock::Outcome::heldElsewhere)
    {
        vl::log::logger().warn ("{} already runs for this user ({} is locked); this start ends",
                                name.toStdString(), instanceLock->path().string());
        showAndQuit (name, name + " is already running.\n\nIf you closed its window during an update, it "
                                  "is finishing that update without a window. Try again in two minutes.");
    }
    else
    {
        vl::log::logger().error ("Cannot make sure that {} runs only once: {}; this start ends",
                                 name.toStdString(), instanceLock->problem());
        showAndQuit (name, name + " cannot start: it cannot make sure that it is not already running.\n\n" +
                               juce::String (instanceLock->problem()));
    }

    instanceLock.reset();
    return false;
#else
    return true;
#endif
}

void FirmwareUpdaterApp::shutdown()
{
    // No tool starts from here on, also not a retry or a next step of the task that was running.
    toolRunGate().close();

#if JUCE_LINUX
    xEvents.reset();
#endif
    // The window goes at once; a task still running is left to finish without it.
    const bool hadWindow = mainWindow != nullptr;
    std::string outcome;

    if (hadWindow)
        if (auto* main = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            outcome = main->outcomeShown();

    mainWindow.reset();

    if (! hadWindow)
        return;

    letTheToolRunEnd();
    // The last line says how the run ended, for whoever reads the log from its end.
    vl::log::logger().info ("{} closed; outcome: {}", getApplicationName().toStdString(),
                            outcome.empty() ? std::string ("none shown") : outcome);
}

void FirmwareUpdaterApp::letTheToolRunEnd()
{
    // A flasher that loses the program's end of its output pipe dies at its next line, mid-write: the process
    // lives on without its window, reading and logging the run, until it ends. The runner's budget bounds
    // that, a hung tool included.
    if (toolRunGate().runsGoing() == 0)
        return;

    const auto limit = longestRun() + afterCloseMargin;
    vl::log::logger().info ("Window closed while a tool runs: waiting for it to end, at most {} s",
                            std::chrono::duration_cast<std::chrono::seconds> (limit).count());

    if (toolRunGate().waitUntilNoneGoing (std::chrono::duration_cast<std::chrono::milliseconds> (limit)))
        vl::log::logger().info ("The tool run has ended");
    else
        vl::log::logger().error ("The tool run did not end within {} s; ending without it",
                                 std::chrono::duration_cast<std::chrono::seconds> (limit).count());
}

void FirmwareUpdaterApp::anotherInstanceStarted (const juce::String&) {}

void FirmwareUpdaterApp::systemRequestedQuit()
{
    // From the close on, before the loop has ended: an event handled meanwhile may queue a write.
    toolRunGate().close();
    quit();
}

void FirmwareUpdaterApp::suspended() {}

void FirmwareUpdaterApp::resumed() {}

void FirmwareUpdaterApp::unhandledException (const std::exception* exception,
                                             const juce::String& sourceFilename, int lineNumber)
{
    vl::log::logger().error ("Unhandled exception: {} (caught at {}:{})",
                             exception != nullptr ? exception->what() : "of an unknown type",
                             sourceFilename.toStdString(), lineNumber);
}

void FirmwareUpdaterApp::memoryWarningReceived() {}

FirmwareUpdaterApp::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                          juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons, false)
{
    // Onto the desktop only once complete: on Linux, switching the title bar of a window already on the
    // desktop brings it to the front, which shows it empty while the workflow starts behind it.
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    // Below this a screen's button or texts would lie outside the window.
    setResizeLimits (MainComponent::minimumWidth, MainComponent::minimumHeight, 1 << 14, 1 << 14);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

void FirmwareUpdaterApp::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
