#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "look/LookAndFeels.h"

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
    class MainWindow final : public juce::DocumentWindow, private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& name);

        void closeButtonPressed() override;
        void moved() override;
        void resized() override;

    private:
        juce::BorderSize<int> frameSize() const;
        void holdToLeastSize (juce::BorderSize<int> frame);
        void giveLeastSize();
        void fitOnScreen (const juce::Displays::Display& screen, juce::Point<int> wantedSize);
        void timerCallback() override;

        int framelessTicks = 0;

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
    // The default look, from the first window (a message included) to the last.
    lookandfeel::ProgramLookAndFeel look;
    std::unique_ptr<MainWindow> mainWindow;
#if JUCE_LINUX
    std::unique_ptr<XEventPump> xEvents; // so that a close request reaches the window in time
#endif
};
