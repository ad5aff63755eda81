/*
 * Takes the run from the main firmware's first prompt to a DFU device that has its driver. A
 * state's enter shows the screen and, where USB must be looked at, starts a task; the task posts
 * its result as an event, and handle turns that into the next state, or gives null for an event it
 * does not use. The driver check leads to the firmware preparation, to the driver's installation
 * or to a failure. Failures of the check and of the installation both lead back through the retry
 * state, which first looks whether the board is still in DFU mode.
 */
#include "state/FwPrepStates.h"

#include "IdentifiedBoard.h"
#include "LogSetup.h"
#include "MainComponent.h"
#include "Product.h"
#include "ProductDetection.h"
#include "state/CdcStates.h"
#include "state/DeviceWaits.h"
#include "state/FwUpdateStates.h"
#include "state/OutcomeStates.h"
#include "vl/Clock.h"
#include "vl/log/Logger.h"
#include "wrapper/PortDiscovery.h"
#include "wrapper/UsbDriverWrapper.h"

#include <chrono>
#include <vector>

namespace
{
std::vector<std::uint16_t> dfuPids()
{
    return ProductConfig::parsePidList (product::current().dfuPids);
}

/** The identified board's place; what sits elsewhere is not the board's. */
std::string boardPlace()
{
    return product::identifiedBoardPlace().value_or (std::string());
}

// Looks about once a second until it can post one TaskFinished, which has three meanings for
// CheckUsbDriverState::handle: success, the driver is there; failure with an empty message, the
// device is there but lacks its driver; failure with notDetected, the wait was given up.
void checkDriver (TaskLink& link)
{
    // The ids and the place are read once, so that each look of this wait is for the same board.
    const auto pids = dfuPids();
    const auto place = boardPlace();
    const auto start = vl::clock::now();

    for (;;)
    {
        // Tested first, so that a DFU device that comes up after the window has closed is not looked at.
        if (vl::clock::now() - start >= deviceWait::modeChangeWindow)
        {
            vl::log::logger().error ("Powered on but no DFU device appeared within the window");
            link.postEvent (
                std::make_unique<TaskFinished> (false, std::string (CheckUsbDriverState::notDetected)));
            return;
        }

        // The driver is asked about before mere presence: the presence test below would send a
        // board whose driver already works to the installation.
        for (const auto pid : pids)
        {
            if (usb::hasWinUsbDriver (ProductConfig::makerVendorId, pid, place))
            {
                vl::log::logger().info ("DFU device found with driver installed");
                link.postEvent (std::make_unique<TaskFinished> (true, std::string()));
                return;
            }
        }

        if (usb::anyDevicePresent (ProductConfig::makerVendorId, pids, place))
        {
            vl::log::logger().info ("DFU device present, needs driver installation");
            link.postEvent (std::make_unique<TaskFinished> (false, std::string()));
            return;
        }

        // An Espressif device at the board's place shows that the board has power, so the wait may
        // go on to the 120 second window. With neither that nor a DFU device in sight, the first
        // look 15 seconds or more after the start gives up.
        if (! usb::anyDeviceWithVid (cdc::espressifVendorId, place) &&
            vl::clock::now() - start >= deviceWait::switchedOffWindow)
        {
            vl::log::logger().error ("Device not detected: no ESP32 and no DFU device (not powered on)");
            link.postEvent (
                std::make_unique<TaskFinished> (false, std::string (CheckUsbDriverState::notDetected)));
            return;
        }

        // The pause is counted from the end of the look, so slow USB queries lengthen the interval
        // but do not make the looks follow each other without a rest.
        vl::clock::sleepUntil (vl::clock::now() + deviceWait::lookPause);
    }
}
} // namespace

//==============================================================================
void StartUpdateFwState::enter() const
{
    mc->showPrompt (DeviceImageKind::repair, "Update Firmware",
                    juce::String ("Make sure your " + product::current().name +
                                  " is powered on and connected via USB-C."),
                    "Next");
}

std::unique_ptr<State> StartUpdateFwState::handle (const Event& event)
{
    if (eventAs<ButtonClicked> (event) == nullptr)
        return nullptr;

    // Only the Sentrox family has a control port to send the DFU command over.
    if (! product::current().cdcPids.empty())
        return std::make_unique<DeviceDetectState> (mc);

    // Without that port the user has to bring the board into DFU mode with its buttons.
    return std::make_unique<ManualDfuState> (mc);
}

//==============================================================================
void UnfinishedUpdateState::enter() const
{
    const auto& name = product::current().name;
    mc->showPrompt (DeviceImageKind::repair, "In Firmware Update Mode",
                    juce::String ("Your " + name +
                                  " is in firmware update mode, so its firmware will be written again. Keep "
                                  "your " +
                                  name + " connected via USB-C, then press \"Next.\""),
                    "Next");
}

std::unique_ptr<State> UnfinishedUpdateState::handle (const Event& event)
{
    // The board is in DFU mode already, so the steps that would put it there are left out.
    if (eventAs<ButtonClicked> (event) != nullptr)
        return std::make_unique<CheckUsbDriverState> (mc);

    return nullptr;
}

//==============================================================================
void RetryUpdateFwState::enter() const
{
    mc->showBusy ("Detecting device ...");

    mc->runTask (
        [link = mc->taskLink()]
        {
            // A failed check or installation can leave the board in DFU mode. It then needs
            // neither the command nor the buttons again, and the run goes straight back to the
            // driver check.
            if (product::findBoardInDfuMode())
            {
                vl::log::logger().info ("{} is still in DFU mode; going on with the driver check",
                                        product::current().name);
                link->postEvent (std::make_unique<DfuModeDetected>());
                return;
            }

            // Success says only that the look is over and found no board in DFU mode; handle does
            // not read the flag and starts again from the prompt.
            link->postEvent (std::make_unique<TaskFinished> (true, std::string()));
        });
}

std::unique_ptr<State> RetryUpdateFwState::handle (const Event& event)
{
    if (eventAs<DfuModeDetected> (event) != nullptr)
        return std::make_unique<CheckUsbDriverState> (mc);

    if (eventAs<TaskFinished> (event) != nullptr)
        return std::make_unique<StartUpdateFwState> (mc);

    return nullptr;
}

//==============================================================================
void CheckUsbDriverState::enter() const
{
    mc->showBusy ("Checking the USB driver ...");
    mc->runTask ([link = mc->taskLink()] { checkDriver (*link); });
}

std::unique_ptr<State> CheckUsbDriverState::handle (const Event& event)
{
    const auto* finished = eventAs<TaskFinished> (event);

    if (finished == nullptr)
        return nullptr;

    if (finished->success)
        return std::make_unique<PrepareUpdateFwState> (mc);

    // Must be told apart from the other failure before the return below, or an absent board would
    // be sent to the driver's installation.
    if (finished->message == notDetected)
        return failWithToast (mc, "Cannot detect the device!", FailureKind::DfuNotDetected, connectAdvice,
                              std::make_unique<RetryUpdateFwState> (mc));

    // What remains is the failure with an empty message: a device without its driver, which is a
    // step still to do and not an error to show.
    return std::make_unique<InstallUsbDriverState> (mc);
}

//==============================================================================
void InstallUsbDriverState::enter() const
{
    mc->showBusy ("Installing the USB driver ...");

    mc->runTask (
        [link = mc->taskLink()]
        {
            std::string advice;
            // The installation covers the model's whole list of DFU ids, as the check accepts a
            // device with any one of them.
            const bool installed =
                usb::installDriverForAll (ProductConfig::makerVendorId, dfuPids(), &advice, boardPlace());
            // The advice travels as the event's message; handle reads it only after a failure.
            link->postEvent (std::make_unique<TaskFinished> (installed, advice));
        });
}

std::unique_ptr<State> InstallUsbDriverState::handle (const Event& event)
{
    const auto* finished = eventAs<TaskFinished> (event);

    if (finished == nullptr)
        return nullptr;

    // The installer's success is enough here: the run goes on without passing through the driver
    // check again.
    if (finished->success)
        return std::make_unique<PrepareUpdateFwState> (mc);

    // The installer's reason and what the user can do; where it has none, the log has what happened.
    return failWithToast (mc, "Failed to install USB driver!", FailureKind::DriverInstallFailed,
                          finished->message.empty() ? whereTheLogIs() : finished->message,
                          std::make_unique<RetryUpdateFwState> (mc));
}
