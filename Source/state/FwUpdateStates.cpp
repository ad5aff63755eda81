#include "state/FwUpdateStates.h"

#include "AttachedModel.h"
#include "MainComponent.h"
#include "Product.h"
#include "ProductDetection.h"
#include "package/MissingFiles.h"
#include "state/CoreStates.h"
#include "state/FwPrepStates.h"
#include "state/OutcomeStates.h"
#include "vl/log/Logger.h"
#include "wrapper/DfuWrapper.h"
#include "wrapper/UsbPlace.h"

namespace
{
void prepareFirmware (TaskLink& link)
{
    // A Tovik device in DFU mode shows nothing it could be identified by.
    if (! product::current().cdcPids.empty())
        product::detectFromAttachedBtAudio();

    if (product::detectedProduct.load() == nullptr)
    {
        vl::log::logger().error ("Cannot proceed: device model not identified");
        link.postEvent (std::make_unique<PrepFinished> (std::nullopt));
        return;
    }

    if (auto missing = package::missingForFirmware())
    {
        link.postEvent (std::make_unique<FilesMissing> (FailureKind::DfuNotDetected, std::move (*missing)));
        return;
    }

    if (dfu::waitForDevice())
        link.postEvent (std::make_unique<PrepFinished> (dfu::getVersionInfo()));
    else
        link.postEvent (std::make_unique<PrepFinished> (std::nullopt));
}
} // namespace

//==============================================================================
void PrepareUpdateFwState::enter() const
{
    mc->showBusy ("Checking the firmware ...");
    mc->runTask ([link = mc->taskLink()] { prepareFirmware (*link); });
}

std::unique_ptr<State> PrepareUpdateFwState::handle (const Event& event)
{
    if (const auto* missing = eventAs<FilesMissing> (event))
        return failWithToast (mc, filesMissingToast, missing->kind, missing->detail,
                              std::make_unique<RetryUpdateFwState> (mc));

    const auto* prepared = eventAs<PrepFinished> (event);

    if (prepared == nullptr)
        return nullptr;

    if (prepared->version)
        return std::make_unique<WaitUpdateFwState> (mc, *prepared->version);

    return failWithToast (mc, "Cannot detect the device!", FailureKind::DfuNotDetected, std::string(),
                          std::make_unique<RetryUpdateFwState> (mc));
}

//==============================================================================
void WaitUpdateFwState::enter() const
{
    mc->showReadyToUpdate (juce::String (version), "Update Firmware");
}

std::unique_ptr<State> WaitUpdateFwState::handle (const Event& event)
{
    if (eventAs<ButtonClicked> (event) != nullptr)
        return std::make_unique<UpdateFwState> (mc, version);

    return nullptr;
}

//==============================================================================
void UpdateFwState::enter() const
{
    mc->showUpdating ("Updating the firmware ...",
                      juce::String ("Please do not disconnect the USB-C cable, or turn off " +
                                    product::current().name + " or PC/Mac during the update process."));

    mc->runTask (
        [link = mc->taskLink()]
        {
            auto why = product::NotInPlace::unknown;
            const auto board = product::identifiedBoardAt (product::BoardMode::dfuMode, &why);

            if (! board)
            {
                postNotInPlace (*link, why);
                return;
            }

            // The tool writes only the device at that port, whatever else of the identity is attached.
            std::string failure;
            const bool written = dfu::updateFirmware (usb::portPathOf (board->devicePath),
                                                      TaskLink::progressCallback (link), &failure);
            link->postEvent (std::make_unique<TaskFinished> (written, std::move (failure)));
        });
}

std::unique_ptr<State> UpdateFwState::handle (const Event& event)
{
    // Nothing was written: the detected model's DFU device is not what is attached.
    if (eventAs<OtherModelAttached> (event) != nullptr)
        return failOnOtherModel (mc, FailureKind::DfuNotDetected);

    // Nothing was written: the board left DFU mode or its place; the retry looks for it again.
    if (eventAs<BoardGone> (event) != nullptr)
        return failWithToast (mc, "Cannot detect the device!", FailureKind::DfuNotDetected, connectAdvice,
                              std::make_unique<RetryUpdateFwState> (mc));

    const auto* finished = eventAs<TaskFinished> (event);

    if (finished == nullptr)
        return nullptr;

    if (finished->success)
    {
        // A board brought back from DFU mode restarts into the new firmware; its module is looked at next.
        auto& done = mc->runProgress();
        done.firmwareWritten = true;

        if (! done.moduleUpToDate)
            return std::make_unique<PrepareUpdateCoreState> (mc);

        return std::make_unique<FinishState> (mc);
    }

    return failWithToast (mc, "Failed to update firmware!", FailureKind::FwUpdateFailed, finished->message,
                          std::make_unique<WaitUpdateFwState> (mc, version));
}
