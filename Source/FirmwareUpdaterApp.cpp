#include "FirmwareUpdaterApp.h"

#include "BuildInfo.h"
#include "LogSetup.h"
#include "MainComponent.h"
#include "look/FontSetup.h"
#include "vl/log/Logger.h"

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
    // Two updaters driving one device at once could leave it half written.
    return false;
}

void FirmwareUpdaterApp::initialise (const juce::String&)
{
    setUpFonts();
    setupLogging();
    vl::log::logger().info ("{} {} starting", getApplicationName().toStdString(),
                            getApplicationVersion().toStdString());
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
#if JUCE_LINUX
    xEvents = std::make_unique<XEventPump> (*mainWindow);
#endif
}

void FirmwareUpdaterApp::shutdown()
{
#if JUCE_LINUX
    xEvents.reset();
#endif
    mainWindow.reset();
    vl::log::logger().info ("{} closed", getApplicationName().toStdString());
}

void FirmwareUpdaterApp::anotherInstanceStarted (const juce::String&) {}

void FirmwareUpdaterApp::systemRequestedQuit()
{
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
