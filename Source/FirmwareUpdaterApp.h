#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "instance/InstanceLock.h"

#if JUCE_LINUX
#include "linux/QuitSignal.h"
#include "linux/XEventPump.h"
#endif

/** The process around the workflow: one instance, one window. */
class FirmwareUpdaterApp final : public juce::JUCEApplication
{
public:
    FirmwareUpdaterApp() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;
    void unhandledException (const std::exception*, const juce::String& sourceFilename,
                             int lineNumber) override;
    void memoryWarningReceived() override;

    /** The application window; its content is the workflow's MainComponent. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    bool takeInstanceLock();
    static void letTheToolRunEnd();

    // One instance, held until the process ends: declared first, so that it goes last.
    std::unique_ptr<InstanceLock> instanceLock;
#if JUCE_LINUX
    std::unique_ptr<QuitSignal> quitSignal; // kept through the wait after the close, so that it cuts nothing
#endif
    std::unique_ptr<MainWindow> mainWindow;
#if JUCE_LINUX
    std::unique_ptr<XEventPump> xEvents; // so that a close request reaches the window in time
#endif
};
