/*
 * Takes the update from finding the device to having it in firmware update mode. The two automatic
 * states show a busy message and run a task, which reports back only by posting an event through
 * its TaskLink; handle then picks the next state. Detection leads to EnterDfuState, and that leads
 * to CheckUsbDriverState, either directly or through the manual instructions when the command
 * fails. Handlers return null for events they do not answer.
 */
#include "state/CdcStates.h"

#include "MainComponent.h"
#include "Product.h"
#include "ProductDetection.h"
#include "state/FwPrepStates.h"
#include "state/OutcomeStates.h"
#include "vl/Clock.h"
#include "vl/log/Logger.h"
#include "wrapper/CdcWrapper.h"
#include "wrapper/PortDiscovery.h"
#include "wrapper/UsbDriverWrapper.h"

#include <chrono>

namespace
{
// The device needs this long to leave its running firmware before its DFU identity can be looked for.
constexpr auto dfuSettleTime = std::chrono::seconds (3);

// Each way out posts one event and returns: WrongModelDetected when a device is there but no model
// was identified, otherwise TaskFinished with the result.
void detectDevice (TaskLink& link)
{
    product::detectFromAttachedBtAudio();

    // Without a hub the anchor is left as it was and detection still goes on.
    if (const auto hub = usb::getBtAudioHubId (ProductConfig::makerVendorId))
        cdc::setAnchorHubId (*hub);

    // Tested before the model, so that having no device at all counts as a failed detection and
    // not as an unsupported device.
    if (! cdc::getDeviceProductId())
    {
        vl::log::logger().warn ("CDC: no device found");
        link.postEvent (std::make_unique<TaskFinished> (false, std::string()));
        return;
    }

    if (product::detectedProduct.load() == nullptr)
    {
        vl::log::logger().warn ("CDC: product not identified by BT Audio anchor");
        link.postEvent (std::make_unique<WrongModelDetected>());
        return;
    }

    const auto& model = product::current();
    vl::log::logger().info ("CDC: updating {} ({})", model.name, model.slug);

    // The version is only logged, but a failed query ends the detection: the device has to answer
    // here before it is told to enter DFU mode.
    const auto mcuVersion = cdc::getMcuVersion();

    if (! mcuVersion.hasValue())
    {
        vl::log::logger().warn ("CDC: failed to query MCU version");
        link.postEvent (std::make_unique<TaskFinished> (false, std::string()));
        return;
    }

    vl::log::logger().info ("CDC: MCU version = {}", mcuVersion.value());

    // Only for the log: the module's version decides nothing.
    if (const auto espVersion = cdc::getEspVersion(); espVersion.hasValue())
        vl::log::logger().info ("CDC: ESP version = {}", espVersion.value());
    else
        vl::log::logger().warn ("CDC: failed to query ESP version");

    link.postEvent (std::make_unique<TaskFinished> (true, std::string()));
}

// Success means that the command was sent and the settle time has passed; whether the DFU device
// has appeared is not looked at here.
void enterDfu (TaskLink& link)
{
    const auto sent = cdc::enterDfuMode();
    // Taken right after the command, so that time spent before the sleep counts towards the three
    // seconds: after 100 ms of other work, 2.9 seconds are left to wait.
    const auto returnedAt = vl::clock::now();

    if (! sent.hasValue())
    {
        vl::log::logger().error ("CDC: enterDfuMode failed");
        link.postEvent (std::make_unique<TaskFinished> (false, std::string()));
        return;
    }

    vl::clock::sleepUntil (returnedAt + dfuSettleTime);
    link.postEvent (std::make_unique<TaskFinished> (true, std::string()));
}
} // namespace

//==============================================================================
void DeviceDetectState::enter() const
{
    mc->showBusy ("Detecting device ...");
    // The task captures the link alone, neither this state nor the main component, so it does not
    // depend on the state that started it.
    mc->runTask ([link = mc->taskLink()] { detectDevice (*link); });
}

std::unique_ptr<State> DeviceDetectState::handle (const Event& event)
{
    if (eventAs<WrongModelDetected> (event) != nullptr)
        return std::make_unique<WrongModelState> (mc);

    if (const auto* finished = eventAs<TaskFinished> (event))
    {
        if (finished->success)
            return std::make_unique<EnterDfuState> (mc);

        // RetryUpdateFwState is handed over as the follow-up, and what failWithToast returns
        // becomes the next state.
        return failWithToast (mc, "Cannot detect the device via USB!", FailureKind::DeviceNotDetected,
                              connectAdvice, std::make_unique<RetryUpdateFwState> (mc));
    }

    return nullptr;
}

//==============================================================================
void EnterDfuState::enter() const
{
    mc->showBusy ("Entering firmware update mode ...");
    mc->runTask ([link = mc->taskLink()] { enterDfu (*link); });
}

std::unique_ptr<State> EnterDfuState::handle (const Event& event)
{
    const auto* finished = eventAs<TaskFinished> (event);

    if (finished == nullptr)
        return nullptr;

    // Success skips the manual instructions; both ways meet again in CheckUsbDriverState.
    if (finished->success)
        return std::make_unique<CheckUsbDriverState> (mc);

    // Not retried: the user's hands are the fallback.
    mc->showToast ("Failed to automatically enter firmware update mode!", failureToastMilliseconds);
    return std::make_unique<ManualDfuState> (mc);
}

//==============================================================================
std::string ManualDfuState::instructions (const ProductConfig& model)
{
    // This test comes first, so a model with any control port product ID gets these steps whatever
    // its image prefix is. The prefix only tells apart models without one.
    if (! model.cdcPids.empty())
        return "Power off the " + model.name +
               ". Then power it on while holding the PAIR button on the rear panel. Keep holding until the "
               "Wi-Fi LED and Bluetooth LED blink white, then release the button and continue to the next "
               "step.";

    if (model.imagePrefix == "tovik_duo")
        return "Hold the power button and pair button of " + model.name +
               " until the power button blinks red.";

    return "Hold the power button and pair button of " + model.name + " until the power LED lights up white.";
}

void ManualDfuState::enter() const
{
    // The model may only now be found, and the instructions depend on it.
    mc->refreshConnectImage();
    mc->refreshDeviceImages();

    mc->showPrompt (DeviceImageKind::repair, "Enter Firmware Update Mode",
                    juce::String (instructions (product::current())), "Next");
}

std::unique_ptr<State> ManualDfuState::handle (const Event& event)
{
    // The click is taken as the user's word that the steps were done; the device is not queried
    // here.
    if (eventAs<ButtonClicked> (event) != nullptr)
        return std::make_unique<CheckUsbDriverState> (mc);

    return nullptr;
}

//==============================================================================
void WrongModelState::enter() const
{
    mc->showPrompt (DeviceImageKind::warning, "Unsupported Device",
                    juce::String ("The connected device is not a recognized " + product::current().name +
                                  " model. Please disconnect and reconnect your device, then try again."),
                    "Retry");
}

std::unique_ptr<State> WrongModelState::handle (const Event& event)
{
    // Goes back to StartUpdateFwState rather than straight to detection.
    if (eventAs<ButtonClicked> (event) != nullptr)
        return std::make_unique<StartUpdateFwState> (mc);

    return nullptr;
}
