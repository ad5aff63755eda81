/*
 * Runs the update workflow as a state machine on the message thread and swaps the window between
 * two views. postEvent puts events into a queue guarded by eventMutex, handleAsyncUpdate drains it
 * into the current state, and a state that returns a successor is exited before the successor is
 * entered. Blocking work goes to taskThread and reports back as events. Work that needs the
 * start-up pictures waits in picturesPending until finishStartUpPictures runs it, in order.
 */
#include "MainComponent.h"

#include "Product.h"
#include "ProductDetection.h"
#include "look/ResourceImage.h"
#include "state/CoreStates.h"
#include "vl/log/Logger.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr auto taskThreadGrace = std::chrono::milliseconds (100);

constexpr DeviceImageKind allKinds[] = { DeviceImageKind::normal, DeviceImageKind::repair,
                                         DeviceImageKind::ok, DeviceImageKind::warning,
                                         DeviceImageKind::connect };

constexpr int layoutTop = 50;
constexpr int gapMinimum = 20;
constexpr int viewMinimum = 300;
// 490 - 50 - 20 - 300 = 120: what is left for the picture at the least window height, with the gap
// and the view at their own minimum. It is the lower bound of the clamp in resized.
constexpr int smallestPicture = MainComponent::minimumHeight - layoutTop - gapMinimum - viewMinimum;

// The order is the tile order of the collage, row by row. buildConnectCollage indexes exactly four
// entries, so a change in their number must be made there too.
constexpr const char* collagePrefixes[] = { "tovik_stage", "tovik_duo", "tovik_rim", "sentrox" };

std::string resourceName (const std::string& imagePrefix, std::string_view word)
{
    return imagePrefix + "_" + std::string (word) + "_png";
}
} // namespace

MainComponent::MainComponent()
    : MainComponent ([] (MainComponent& owner) { return std::make_unique<StartUpdateCoreState> (&owner); })
{
}

MainComponent::MainComponent (const InitialStateFactory& makeInitialState)
    : startUpPictures (std::make_unique<PictureDecoder> (startUpPictureNames()))
{
    // Made before the factory runs, so that a state can already fetch the link from its owner
    // while it is being built.
    link = std::make_shared<TaskLink> (*this);
    currentState = makeInitialState (*this);
    taskThread.start();
    // The views must exist before setSize, which calls resized, and that dereferences them and the
    // toast. The state is entered last, when it can show its screen on a window that is laid out.
    initViews();
    setSize (initialWidth, initialHeight);
    currentState->enter();
}

MainComponent::~MainComponent()
{
    currentState->exit();

    // From here on a task that is still running reaches nothing.
    link->close();

    if (! taskThread.stop (taskThreadGrace))
        vl::log::logger().warn ("Closing while a task is still running; it is left to finish on its own");

    // The link is closed by now, so no task sets off another update after this. AsyncUpdater
    // expects none to be pending when it is destroyed.
    cancelPendingUpdate();

    {
        const std::lock_guard lock (eventMutex);
        eventQueue.clear();
    }

    // Not left to the members' own destruction: that goes in reverse order of declaration, so the
    // link, the task thread, the queue and the run's progress would be gone before the state.
    currentState.reset();
}

void MainComponent::postEvent (std::unique_ptr<Event> event)
{
    {
        const std::lock_guard lock (eventMutex);
        eventQueue.push_back (std::move (event));
    }

    // Comes after the push: triggered first, the drain could find the queue empty and leave the
    // event lying until the next post.
    triggerAsyncUpdate();
}

void MainComponent::runTask (std::function<void()> task)
{
    taskThread.queue (std::move (task));
}

// Null for an empty queue, which ends the drain loop. The lock covers the removal only, so a state
// can post from within handle without locking the non-recursive mutex twice.
std::unique_ptr<Event> MainComponent::popEvent()
{
    const std::lock_guard lock (eventMutex);

    if (eventQueue.empty())
        return nullptr;

    auto event = std::move (eventQueue.front());
    eventQueue.pop_front();
    return event;
}

void MainComponent::handleAsyncUpdate()
{
    // Several posts may have been folded into one trigger, so the whole queue is drained.
    while (auto event = popEvent())
    {
        // A null result keeps the state, with neither exit nor enter called. After a change, the
        // events still queued go to the new state, and so do those posted from its enter.
        auto next = currentState->handle (*event);

        if (next == nullptr)
            continue;

        currentState->exit();
        currentState = std::move (next);

        // A state entered right after identification finds the model's pictures already loaded.
        refreshDeviceImages();

        currentState->enter();
    }
}

void MainComponent::initViews()
{
    deviceImage = std::make_unique<juce::ImageComponent>();
    addAndMakeVisible (*deviceImage);

    // The pictures go in once decoded: the window is made and shown meanwhile.
    whenPicturesReady (
        [this]
        {
            setDeviceImages ("sentrox");

            // Must follow setDeviceImages, which writes every kind and would overwrite the
            // collage.
            if (auto collage = buildConnectCollage(); collage.isValid())
                deviceImages[(int) DeviceImageKind::connect] = collage;

            deviceImage->setImage (getDeviceImage (DeviceImageKind::normal));
        });

    // Both views post the same event; what a press means depends on the state that receives it.
    preparationView =
        std::make_unique<PreparationView> ([this] { postEvent (std::make_unique<ButtonClicked>()); });
    addAndMakeVisible (*preparationView);

    updateView = std::make_unique<UpdateView> ([this] { postEvent (std::make_unique<ButtonClicked>()); });
    // Added hidden. resized lays out this view only while the preparation view is invisible, so
    // the show methods keep just one of the two visible.
    addChildComponent (*updateView);

    // Added last, so that it is drawn over both views.
    toast = std::make_unique<MessageToast>();
    addAndMakeVisible (*toast);
}

// Runs the action at once when the start-up pictures are done, otherwise keeps it for later. The
// list has no lock, so this belongs to the message thread.
void MainComponent::whenPicturesReady (std::function<void()> action)
{
    if (startUpPictures != nullptr)
        picturesPending.push_back (std::move (action));
    else
        action();
}

void MainComponent::finishStartUpPictures()
{
    if (startUpPictures == nullptr)
        return;

    startUpPictures->collect();
    // Reset before the actions run: some of them call getDeviceImage, which comes back into this
    // method and must then return at the top. The exchange below likewise gives the loop a list of
    // its own that nothing can change under it.
    startUpPictures.reset();

    for (auto& action : std::exchange (picturesPending, {}))
        action();
}

juce::Image MainComponent::loadDeviceImage (const std::string& imagePrefix, std::string_view word)
{
    return loadResourceImage (resourceName (imagePrefix, word).c_str());
}

std::vector<std::string> MainComponent::pictureNames (const std::string& imagePrefix)
{
    std::vector<std::string> names;

    for (const auto kind : allKinds)
        names.push_back (resourceName (imagePrefix, deviceImageWord (kind)));

    return names;
}

std::vector<std::string> MainComponent::startUpPictureNames()
{
    // The default family's set, and the families' "connect" pictures for the collage.
    auto names = pictureNames ("sentrox");

    // The default prefix's "connect" picture is in the list already, and the search keeps it from
    // being added twice: five names and three more make eight.
    for (const auto* prefix : collagePrefixes)
        if (const auto name = resourceName (prefix, deviceImageWord (DeviceImageKind::connect));
            std::find (names.begin(), names.end(), name) == names.end())
            names.push_back (name);

    return names;
}

juce::Image MainComponent::buildConnectCollage()
{
    constexpr int tile = 295;

    juce::Image slots[4];
    int found = 0;

    for (int i = 0; i < 4; ++i)
    {
        slots[i] = loadDeviceImage (collagePrefixes[i], deviceImageWord (DeviceImageKind::connect));
        found += slots[i].isValid() ? 1 : 0;
    }

    // Callers keep the "connect" picture they have when they get a null image.
    if (found < 2)
        return {};

    juce::Image collage (juce::Image::ARGB, 2 * tile, 2 * tile, true);
    juce::Graphics g (collage);

    // Index 2 gives column 0 and row 1, so its tile starts at (0, 295). The tile of a missing
    // picture stays transparent, since the image was created cleared.
    for (int i = 0; i < 4; ++i)
        if (slots[i].isValid())
            g.drawImageWithin (slots[i], (i % 2) * tile, (i / 2) * tile, tile, tile,
                               juce::RectanglePlacement::centred);

    return collage;
}

void MainComponent::setDeviceImages (const std::string& imagePrefix)
{
    // Side by side, and none of them again once cached.
    PictureDecoder (pictureNames (imagePrefix)).collect();

    for (const auto kind : allKinds)
        deviceImages[(int) kind] = loadDeviceImage (imagePrefix, deviceImageWord (kind));

    loadedImagePrefix = imagePrefix;
}

juce::Image MainComponent::getDeviceImage (DeviceImageKind kind)
{
    // A call before the first paint finishes the start-up decoding here instead of returning an
    // empty picture.
    finishStartUpPictures();
    const auto found = deviceImages.find ((int) kind);
    return found != deviceImages.end() ? found->second : juce::Image();
}

const std::string& MainComponent::getLoadedImagePrefix()
{
    finishStartUpPictures();
    return loadedImagePrefix;
}

void MainComponent::showDeviceImage (DeviceImageKind kind)
{
    // The picture is fetched inside the action: fetched here, it would force the decoding to
    // finish at once and hold up the window.
    whenPicturesReady ([this, kind] { deviceImage->setImage (getDeviceImage (kind)); });
    // showReadyToUpdate and showUpdating depend on this pass to lay out the view they have just
    // made visible, so they call this method last.
    resized();
}

void MainComponent::showBusy (const juce::String& status)
{
    updateView->setVisible (false);
    preparationView->showBusy (status);
    preparationView->setVisible (true);
    resized();
}

void MainComponent::showPrompt (DeviceImageKind kind, const juce::String& title, const juce::String& body,
                                const juce::String& buttonText)
{
    showDeviceImage (kind);
    updateView->setVisible (false);
    preparationView->showPrompt (title, body, buttonText);
    preparationView->setVisible (true);
    // The pass within showDeviceImage ran before the views were swapped, so the layout is done
    // again.
    resized();
}

void MainComponent::showReadyToUpdate (const juce::String& version, const juce::String& buttonText)
{
    preparationView->setVisible (false);
    updateView->showReadyToUpdate (version, buttonText);
    updateView->setVisible (true);
    showDeviceImage (DeviceImageKind::normal);
}

void MainComponent::showUpdating (const juce::String& title, const juce::String& subtitle)
{
    preparationView->setVisible (false);
    updateView->showUpdating (title, subtitle);
    updateView->setVisible (true);
    showDeviceImage (DeviceImageKind::normal);
}

void MainComponent::setProgressPercent (int percent)
{
    updateView->setProgressPercent (percent);
}

void MainComponent::showToast (const juce::String& text, int milliseconds)
{
    toast->setText (text);
    toast->showFor (milliseconds);
}

void MainComponent::refreshConnectImage()
{
    // Both calls return at once when a model is set, so the second one searches only if the first
    // identified nothing.
    product::detectFromAttachedBtAudio();
    product::detectFromAttachedTovikAudio();

    // The model as identified now, whenever the pictures are ready.
    std::optional<std::string> prefix;

    if (product::detectedProduct.load() != nullptr)
        prefix = product::current().imagePrefix;

    // Without a model, or when the model has no such picture, the collage takes its place; if that
    // is null too, the old entry stays. Only the map changes here, and the screen follows at the
    // next showDeviceImage.
    whenPicturesReady (
        [this, prefix]
        {
            juce::Image picture;

            if (prefix.has_value())
                picture = loadDeviceImage (*prefix, deviceImageWord (DeviceImageKind::connect));

            if (! picture.isValid())
                picture = buildConnectCollage();

            if (picture.isValid())
                deviceImages[(int) DeviceImageKind::connect] = picture;
        });
}

void MainComponent::refreshDeviceImages()
{
    // Finished first, because the waiting start-up action would otherwise later put the default
    // set over the model's, and loadedImagePrefix is empty until it has run.
    finishStartUpPictures();

    if (product::detectedProduct.load() == nullptr)
        return;

    if (const auto& prefix = product::current().imagePrefix; prefix != loadedImagePrefix)
        setDeviceImages (prefix);
}

void MainComponent::paint (juce::Graphics& g)
{
    // The first frame shows the pictures: this paint comes before the children's.
    finishStartUpPictures();

    if (! background)
        background.emplace (juce::Colour (60, 60, 60), 0.0f, 0.0f, juce::Colour (23, 23, 23),
                            (float) getWidth(), 0.3f * (float) getHeight(), true);

    g.setGradientFill (*background);
    g.fillAll();
}

void MainComponent::resized()
{
    // Too small a window is brought back to the least size the screens work at, width first.
    if (getWidth() < minimumWidth)
    {
        // setSize calls resized again before it returns, and that inner pass does the rest, so
        // this one must stop. A window of 280 x 400 goes to 300 x 400, then to 300 x 490, and is
        // laid out once.
        setSize (minimumWidth, getHeight());
        return;
    }

    if (getHeight() < minimumHeight)
    {
        setSize (getWidth(), minimumHeight);
        return;
    }

    juce::Component* activeView = preparationView->isVisible()
                                      ? static_cast<juce::Component*> (preparationView.get())
                                      : updateView.get();

    // On a low screen the picture gives way before the texts and the button do.
    const int pictureMinimum =
        std::clamp (getHeight() - layoutTop - gapMinimum - viewMinimum, smallestPicture, 250);

    // The clamp gives 250 for a height of 667, 190 for 560 and 120 for 490. Each item below takes
    // its least, greatest and preferred height, in that order.
    juce::StretchableLayoutManager layout;
    layout.setItemLayout (0, pictureMinimum, 400, 360);
    layout.setItemLayout (1, gapMinimum, 60, 30);
    layout.setItemLayout (2, viewMinimum, 500, 450);

    // The null entry is the gap: the layout manager reserves its height but has nothing to place
    // there.
    juce::Component* items[] = { deviceImage.get(), nullptr, activeView };
    layout.layOutComponents (items, 3, 40, layoutTop, getWidth() - 80, getHeight() - layoutTop, true, true);

    toast->setBounds (40, 40, getWidth() - 80, 80);
}
