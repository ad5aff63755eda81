#include "FirmwareUpdaterApp.h"

#include "BuildInfo.h"
#include "LogSetup.h"
#include "MainComponent.h"
#include "instance/RunningWindow.h"
#include "look/FontSetup.h"
#include "runlog/RunLog.h"
#include "vl/log/Logger.h"
#include "window/DesktopScale.h"
#include "window/ScreenFit.h"
#include "window/WindowHints.h"
#include "window/WorkArea.h"
#include "wrapper/Subprocess.h"
#include "wrapper/ToolRunGate.h"

namespace
{
// How long a window manager may take to put its frame round the window before it is placed without it.
constexpr int frameTick = 50;
constexpr int frameTicks = 100;

// What the runner's own budget leaves over, so that the wait never ends before a run that keeps to it.
constexpr auto afterCloseMargin = std::chrono::seconds (5);

#if JUCE_WINDOWS
constexpr const char* lockScope = "on this computer";
#else
constexpr const char* lockScope = "for this user";
#endif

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
} // namespace

const juce::String FirmwareUpdaterApp::getApplicationName()
{
    return buildinfo::name;
}

const juce::String FirmwareUpdaterApp::getApplicationVersion()
{
    return buildinfo::version;
}

bool FirmwareUpdaterApp::moreThanOneInstanceAllowed()
{
    // Two updaters driving one device at once could leave it half written. The program's own lock sees to
    // that: JUCE's second start ends without a word, also while a closed window's update is finishing.
    return true;
}

void FirmwareUpdaterApp::initialise ([[maybe_unused]] const juce::String& commandLine)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    setUpFonts();

    if (! takeInstanceLock())
        return;

    setupLogging();
    runlog::logStart (getApplicationName(), getApplicationVersion());
#if JUCE_LINUX
    applyDesktopScale();
#endif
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
#if JUCE_WINDOWS
    instanceLock = std::make_unique<InstanceLock>();
#else
    instanceLock = std::make_unique<InstanceLock> (instanceLockFolder());
#endif

    if (instanceLock->outcome() == InstanceLock::Outcome::held)
        return true;

    // The running one writes this log: it is not rotated under it.
    setupLogging (false);
    runlog::logStart (getApplicationName(), getApplicationVersion());
    const auto name = getApplicationName();
    setApplicationReturnValue (1);

    if (instanceLock->outcome() == InstanceLock::Outcome::heldElsewhere)
    {
        vl::log::logger().warn ("{} already runs {} ({} is locked); this start ends", name.toStdString(),
                                lockScope, instanceLock->place());

        if (bringRunningWindowForward (instanceLock->holder()))
        {
            vl::log::logger().info ("Its window is brought forward");
            quit();
        }
        else
        {
            showAndQuit (name, name + " is already running.\n\nIf you closed its window during an update, it "
                                      "is finishing that update without a window. Try again in two minutes.");
        }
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
    addToDesktop();

    // Windows knows the frame from here on; an X window manager gives it only once the window shows.
    if (const auto* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        fitOnScreen (*screen, { MainComponent::initialWidth, MainComponent::initialHeight });

#if JUCE_LINUX
    if (auto* peer = getPeer())
        windowhints::giveIcon (*peer);
#endif
    setVisible (true);
    startTimer (frameTick);
}

juce::BorderSize<int> FirmwareUpdaterApp::MainWindow::frameSize() const
{
    const auto* peer = getPeer();
    const auto known =
        peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    return known ? *known : juce::BorderSize<int>();
}

void FirmwareUpdaterApp::MainWindow::holdToLeastSize (juce::BorderSize<int> frame)
{
    // Below this a screen's button or texts would lie outside the window. JUCE holds a window with a
    // native title bar to its limits frame included.
    setResizeLimits (MainComponent::minimumWidth + frame.getLeftAndRight(),
                     MainComponent::minimumHeight + frame.getTopAndBottom(), 1 << 14, 1 << 14);
}

void FirmwareUpdaterApp::MainWindow::fitOnScreen (const juce::Displays::Display& screen,
                                                  juce::Point<int> wantedSize)
{
    const auto frame = frameSize();
    const auto area = workArea (screen);
    holdToLeastSize (frame);
    const auto bounds = ::fitOnScreen (area, frame, wantedSize,
                                       { MainComponent::minimumWidth, MainComponent::minimumHeight });
    setBounds (bounds);
    vl::log::logger().info ("Window at {},{} {}x{} in the work area {},{} {}x{} (frame {} {} {} {})",
                            bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), area.getX(),
                            area.getY(), area.getWidth(), area.getHeight(), frame.getTop(), frame.getLeft(),
                            frame.getBottom(), frame.getRight());
}

void FirmwareUpdaterApp::MainWindow::timerCallback()
{
    const auto* peer = getPeer();
    const bool frameKnown = peer != nullptr && peer->getFrameSizeIfPresent();

    if (! frameKnown && ++framelessTicks < frameTicks)
        return;

    stopTimer();

    if (! frameKnown)
        return;

    // Placed before the frame was known: the title bar may stand above the work area.
    const auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds());

    if (screen != nullptr && ! workArea (*screen).contains (frameSize().addedTo (getBounds())))
        fitOnScreen (*screen, { getWidth(), getHeight() });
    else
        holdToLeastSize (frameSize());
}

void FirmwareUpdaterApp::MainWindow::moved()
{
    DocumentWindow::moved();
    giveLeastSize();
}

void FirmwareUpdaterApp::MainWindow::resized()
{
    DocumentWindow::resized();
    giveLeastSize();
}

void FirmwareUpdaterApp::MainWindow::giveLeastSize()
{
#if JUCE_LINUX
    if (auto* peer = getPeer())
        windowhints::giveLeastSize (*peer, { MainComponent::minimumWidth, MainComponent::minimumHeight });
#endif
}

void FirmwareUpdaterApp::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
