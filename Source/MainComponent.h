#pragma once

#include "DeviceImageKind.h"
#include "Event.h"
#include "PreparationView.h"
#include "RunProgress.h"
#include "State.h"
#include "TaskLink.h"
#include "TaskThread.h"
#include "UpdateView.h"
#include "look/MessageToast.h"
#include "look/PictureDecoder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** The window's content and the workflow engine: it owns the current state, queues events for it on the
    message thread and runs the states' blocking work on one background task thread. */
class MainComponent final : public juce::Component, private juce::AsyncUpdater
{
public:
    using InitialStateFactory = std::function<std::unique_ptr<State> (MainComponent&)>;

    /** Starts the workflow on its first screen. */
    MainComponent();

    /** Starts the workflow in the state the factory makes. */
    explicit MainComponent (const InitialStateFactory& makeInitialState);

    ~MainComponent() override;

    /** Queues an event for the current state; any thread. Tasks post through taskLink() instead. */
    void postEvent (std::unique_ptr<Event> event);

    /** Queues blocking work for the task thread, behind every task queued before it. The task must report
        back through taskLink(), since the component may be gone by the time it ends. */
    void runTask (std::function<void()> task);

    /** The link a task captures to post its outcome and progress. */
    std::shared_ptr<TaskLink> taskLink() const { return link; }

    /** What this run has updated so far; the states keep it, on the message thread. */
    RunProgress& runProgress() noexcept { return progress; }

    /** The last outcome screen's code and detail, or "Firmware Updated", for the log's last line; empty
       before one was shown. Message thread. */
    std::string& outcomeShown() noexcept { return outcome; }

    /** The busy screen: the status line and the spinner; the picture stays. */
    void showBusy (const juce::String& status);

    /** A prompt with the picture of the kind, a title, a body and one action button. */
    void showPrompt (DeviceImageKind kind, const juce::String& title, const juce::String& body,
                     const juce::String& buttonText);

    /** The current model and the version to install, with one enabled action button. */
    void showReadyToUpdate (const juce::String& version, const juce::String& buttonText);

    /** The running update: title, subtitle, spinner and the disabled "Updating" button. */
    void showUpdating (const juce::String& title, const juce::String& subtitle);

    /** A running task's progress, delivered on the message thread; shown behind the update's subtitle. */
    void setProgressPercent (int percent);

    /** Shows the text over the window for the given time. */
    void showToast (const juce::String& text, int milliseconds);

    /** Tries to identify the attached model and picks its "connect" picture, or the families' collage.
        Enumerates USB devices synchronously. */
    void refreshConnectImage();

    /** Loads the identified model's pictures if they are not the ones in use. */
    void refreshDeviceImages();

    /** The image prefix of the device pictures in use. */
    const std::string& getLoadedImagePrefix();

    /** The picture loaded for the kind; null when the model has none. */
    juce::Image getDeviceImage (DeviceImageKind kind);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The size the window opens at where the screen leaves room for it. */
    static constexpr int initialWidth = 375;
    static constexpr int initialHeight = 667;

    /** The least size at which every screen shows its texts and its button whole, the device picture made
        smaller; the content comes back to it when made smaller. */
    static constexpr int minimumWidth = 300;
    static constexpr int minimumHeight = 490;

private:
    void handleAsyncUpdate() override;
    std::unique_ptr<Event> popEvent();
    void initViews();
    void setDeviceImages (const std::string& imagePrefix);
    void showDeviceImage (DeviceImageKind kind);
    static juce::Image loadDeviceImage (const std::string& imagePrefix, std::string_view word);
    static juce::Image buildConnectCollage();
    static std::vector<std::string> pictureNames (const std::string& imagePrefix);
    static std::vector<std::string> startUpPictureNames();

    void whenPicturesReady (std::function<void()> action);
    void finishStartUpPictures();

    // The start-up's pictures decode from the start of the constructor until something needs them, at the
    // latest the first paint; what is done with the pictures until then waits in picturesPending, in order.
    std::unique_ptr<PictureDecoder> startUpPictures;
    std::vector<std::function<void()>> picturesPending;

    std::unique_ptr<juce::ImageComponent> deviceImage;
    std::map<int, juce::Image> deviceImages;
    std::string loadedImagePrefix;
    std::unique_ptr<PreparationView> preparationView;
    std::unique_ptr<UpdateView> updateView;
    std::unique_ptr<MessageToast> toast;
    std::optional<juce::ColourGradient> background; // made at the first paint, then kept

    std::unique_ptr<State> currentState;
    RunProgress progress;
    std::string outcome;
    std::mutex eventMutex; // guards eventQueue
    std::deque<std::unique_ptr<Event>> eventQueue;
    TaskThread taskThread { "task" };
    std::shared_ptr<TaskLink> link;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
