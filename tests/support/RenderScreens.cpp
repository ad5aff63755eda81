// Renders the screen forms of the updater to PNG files, without a display:
//   render-screens <folder> [file name ...]   (all of them when no name is given)

#include "BuildInfo.h"
#include "MainComponent.h"
#include "PreparationView.h"
#include "Product.h"
#include "look/FontSetup.h"
#include "look/MessageToast.h"
#include "state/FwPrepStates.h"
#include "state/OutcomeStates.h"
#include "wrapper/ToolFailure.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>

namespace
{
/** A first state that shows nothing, so each screen is put up by the view calls alone. */
class BlankState final : public ClonableState<BlankState>
{
public:
    using ClonableState::ClonableState;
    // No event yields a new state here, whatever it holds.
    std::unique_ptr<State> handle (const Event&) override { return nullptr; }
};

// One row of the table in main: how to start a MainComponent and what to call on it before its
// picture is taken. Both function members may be empty, and render tests each before using it.
struct Screen
{
    // Serves both as the name of the PNG inside the output folder and as the word that selects
    // this row on the command line, so it has to be unique in the table.
    const char* file;
    // Empty means that MainComponent is default constructed and picks its own first state.
    MainComponent::InitialStateFactory initialState;
    std::function<void (MainComponent&)> show;
};

// StateType is named by the caller while Args are deduced. The arguments are captured by value, so
// the factory stays valid after this call returns, and each call of it builds a new state with the
// owner first.
template <typename StateType, typename... Args>
MainComponent::InitialStateFactory startIn (Args... args)
{
    return [=] (MainComponent& owner) { return std::make_unique<StateType> (&owner, args...); };
}

// With retry true the FailureState is handed a fresh BlankState, with false a null pointer. Both
// are made inside the lambda because a unique_ptr captured by it could not be copied along with
// the factory.
MainComponent::InitialStateFactory failure (FailureKind kind, std::string detail, bool retry)
{
    return [=] (MainComponent& owner)
    {
        return std::make_unique<FailureState> (
            &owner, retry ? std::make_unique<BlankState> (&owner) : nullptr, kind, detail);
    };
}

// A std::string rather than a literal, so that the texts below can be joined to it with +. At
// namespace scope the lambdas in the table can use it without a capture.
const std::string name = "Sentrox";

// Builds a new MainComponent for each screen, so nothing shown in one picture carries over to the
// next. False means the file could not be opened or the image could not be written.
bool render (const Screen& screen, const juce::File& folder)
{
    auto mc = screen.initialState ? std::make_unique<MainComponent> (screen.initialState)
                                  : std::make_unique<MainComponent>();

    if (screen.show)
        screen.show (*mc);

    // A toast fades in over half a second.
    if (auto* toast = dynamic_cast<MessageToast*> (mc->getChildComponent (3)); toast->getText().isNotEmpty())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);

    // Paints into an image in memory, so no window is needed. At scale 1.0 the PNG has exactly the
    // component's size in pixels.
    const auto image = mc->createComponentSnapshot (mc->getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile (screen.file);
    // FileOutputStream appends to a file that exists, so without this the new image would land
    // behind the bytes of an older one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

// Exits with 2 for missing arguments, 1 when the folder or an image cannot be written, and 0
// otherwise.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: render-screens <folder> [file name ...]\n";
        return 2;
    }

    // Must outlive every component and the message loop that render runs, so it comes before them
    // and stays until main returns.
    const juce::ScopedJuceInitialiser_GUI juce;
    setUpFonts();
    // A relative argument is resolved against the working directory, while an absolute path is
    // taken as it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // Also succeeds when the folder is already there.
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Rows are rendered in this order. Arguments such as the describeToolFailure text are worked
    // out while the table is built, even for rows that the command line leaves out, so the table
    // has to come after the JUCE set-up.
    const Screen screens[] = {
        { "connect.png", nullptr, nullptr },
        { "busy.png", startIn<BlankState>(),
          [] (MainComponent& mc) { mc.showBusy ("Checking the Wireless Module ..."); } },
        { "update-firmware.png", startIn<BlankState>(),
          [] (MainComponent& mc)
          {
              mc.showPrompt (
                  DeviceImageKind::repair, "Update Firmware",
                  juce::String ("Make sure your " + name + " is powered on and connected via USB-C."),
                  "Next");
          } },
        { "enter-update-mode.png", startIn<BlankState>(),
          [] (MainComponent& mc)
          {
              mc.showPrompt (
                  DeviceImageKind::repair, "Enter Firmware Update Mode",
                  juce::String ("Power off the " + name +
                                ". Then power it on while holding the PAIR button on the rear panel. Keep "
                                "holding until the Wi-Fi LED and Bluetooth LED blink white, then release "
                                "the button and continue to the next step."),
                  "Next");
          } },
        { "unsupported-device.png", startIn<BlankState>(),
          [] (MainComponent& mc)
          {
              mc.showPrompt (
                  DeviceImageKind::warning, "Unsupported Device",
                  juce::String ("The connected device is not a recognized " + name +
                                " model. Please disconnect and reconnect your device, then try again."),
                  "Retry");
          } },
        { "update-not-finished.png", startIn<UnfinishedUpdateState>(), nullptr },
        { "firmware-updated.png", startIn<FinishState>(), nullptr },
        { "failure-detail.png", failure (FailureKind::DeviceNotDetected, connectAdvice, true), nullptr },
        { "failure-quit.png", failure (FailureKind::FirmwareTooNew, {}, false), nullptr },
        // The longest advice a tool's failure gets, above the button.
        { "failure-firmware.png",
          failure (FailureKind::FwUpdateFailed,
                   describeToolFailure ("Error during download get_status", product::current()).toStdString(),
                   true),
          nullptr },
        { "ready-to-update.png", startIn<BlankState>(),
          [] (MainComponent& mc) { mc.showReadyToUpdate ("1.2.0", "Update Wireless Module"); } },
        { "updating.png", startIn<BlankState>(),
          [] (MainComponent& mc)
          {
              mc.showUpdating ("Updating the Wireless Module ...",
                               juce::String ("Please do not disconnect the USB-C cable, or turn off " + name +
                                             " or PC/Mac during the update process."));
              // Follows showUpdating to give a picture part way through; updating-started.png
              // leaves this call out.
              mc.setProgressPercent (42);
          } },
        { "updating-started.png", startIn<BlankState>(),
          [] (MainComponent& mc)
          {
              mc.showUpdating ("Updating the firmware ...",
                               juce::String ("Please do not disconnect the USB-C cable, or turn off " + name +
                                             " or PC/Mac during the update process."));
          } },
        { "help-address.png", nullptr,
          [] (MainComponent& mc)
          {
              // If the child at index 1 is of another type, the cast gives null and the screen is
              // rendered without the address.
              if (auto* view = dynamic_cast<PreparationView*> (mc.getChildComponent (1)))
                  view->showHelpAddress (juce::String ("https://") + buildinfo::helpHost +
                                         "/hc/en-us/categories/sentrox-30");
          } },
        { "toast.png", nullptr,
          [] (MainComponent& mc) { mc.showToast ("Cannot detect the device!", 5000); } },
    };

    juce::StringArray wanted;

    // Names start after the folder: for "render-screens out busy.png toast.png" argc is 4 and i
    // takes 2 and 3.
    for (int i = 2; i < argc; ++i)
        wanted.add (argv[i]);

    for (const auto& screen : screens)
    {
        // An empty list selects every row. Otherwise the whole name must match, case included:
        // "busy.png" selects a row, "busy" does not.
        if (! wanted.isEmpty() && ! wanted.contains (screen.file))
            continue;

        // The first failure ends the run, and images written before it stay in the folder.
        if (! render (screen, folder))
        {
            std::cerr << "cannot write " << screen.file << "\n";
            return 1;
        }
    }

    return 0;
}
