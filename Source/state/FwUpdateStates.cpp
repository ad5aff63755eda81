#include "state/FwUpdateStates.h"

#include "AttachedModel.h"
#include "MainComponent.h"
#include "Product.h"
#include "ProductDetection.h"
#include "package/MissingFiles.h"
#include "state/CoreStates.h"
#include "state/DeviceWaits.h"
#include "state/FwPrepStates.h"
#include "state/OutcomeStates.h"
#include "state/VersionNumbers.h"
#include "vl/Clock.h"
#include "vl/log/Logger.h"
#include "wrapper/CdcWrapper.h"
#include "wrapper/DfuWrapper.h"
#include "wrapper/EspWrapper.h"
#include "wrapper/PortDiscovery.h"
#include "wrapper/UsbPlace.h"

namespace
{
using Outcome = BoardRestarted::Outcome;

bool isSentroxFamily()
{
    return ! product::current().cdcPids.empty();
}

/** How the written board shows itself at its place once the wait has ended: running (for a Sentrox with its
    control port, which the versions are asked over), still in DFU mode, or gone. */
enum class Back
{
    running,
    stillInDfuMode,
    notBack,
    otherModel
};

Back awaitRunningAgain()
{
    const auto start = vl::clock::now();

    for (;;)
    {
        const auto shows = product::whatIsAtBoardPlace();

        if (shows == product::AtPlace::otherModel)
            return Back::otherModel;

        if (shows == product::AtPlace::running && (! isSentroxFamily() || cdc::findDevicePort()))
            return Back::running;

        const auto waited = vl::clock::now() - start;

        // The driver check's windows: a board that shows something of itself gets the long one.
        if (waited >= deviceWait::modeChangeWindow)
            return shows == product::AtPlace::dfuMode ? Back::stillInDfuMode : Back::notBack;

        if (shows == product::AtPlace::nothing && waited >= deviceWait::switchedOffWindow)
            return Back::notBack;

        vl::clock::sleepUntil (vl::clock::now() + deviceWait::lookPause);
    }
}

/** The order of what the board reports against the package's version; nothing, with a warning, when either
    cannot be read as a version. */
std::optional<int> compareReported (const char* what, const vl::Result<std::string, cdc::Error>& reported,
                                    const std::optional<std::string>& packaged)
{
    if (reported.hasValue() && packaged && reported.value() == *packaged)
        return 0;

    const auto order =
        reported.hasValue() && packaged ? compareVersions (reported.value(), *packaged) : std::nullopt;

    if (! order)
        vl::log::logger().warn ("The {} version after the update cannot be read (the device reports {}, the "
                                "package holds {}); it is not held against the package",
                                what, reported.hasValue() ? "\"" + reported.value() + "\"" : "none",
                                packaged ? "\"" + *packaged + "\"" : "none");

    return order;
}

/** What the running board reports, held against the package. */
BoardRestarted confirmVersions()
{
    // A Tovik reports no versions: its audio function back at its place is all it can tell.
    if (! isSentroxFamily())
    {
        vl::log::logger().info ("{} runs again after its firmware update", product::current().name);
        return BoardRestarted (Outcome::moduleUnknown, "the board runs again and reports no versions");
    }

    const auto mcu = cdc::getMcuVersion();
    const auto written = dfu::getVersionInfo();

    if (const auto order = compareReported ("main firmware", mcu, written); order && *order != 0)
    {
        vl::log::logger().error ("{} runs main firmware {} after its update, not {} that was written",
                                 product::current().name, mcu.value(), *written);
        return BoardRestarted (Outcome::otherFirmware, mcu.value(), *written);
    }

    const auto module = cdc::getEspVersion();
    const auto packaged = esp::getVersionInfo();
    const auto order = compareReported ("wireless module", module, packaged);

    const auto mainFirmware = "main firmware " + (mcu.hasValue() ? mcu.value() : std::string ("unknown"));

    if (! order)
        return BoardRestarted (Outcome::moduleUnknown, "the board reports " + mainFirmware +
                                                           ", its wireless module's version unknown");

    if (*order < 0)
    {
        vl::log::logger().warn ("{} runs wireless module {}, older than the package's {}",
                                product::current().name, module.value(), *packaged);
        return BoardRestarted (Outcome::moduleOlder, module.value(), *packaged);
    }

    vl::log::logger().info ("{} runs main firmware {} and wireless module {} after its update",
                            product::current().name, mcu.hasValue() ? mcu.value() : "(unknown)",
                            module.value());
    return BoardRestarted (Outcome::updated,
                           "the board reports " + mainFirmware + " and wireless module " + module.value());
}

void confirmUpdate (TaskLink& link)
{
    switch (awaitRunningAgain())
    {
        case Back::otherModel: link.postEvent (std::make_unique<OtherModelAttached>()); return;

        case Back::stillInDfuMode:
            vl::log::logger().error ("{} did not leave DFU mode within {} s of its firmware update",
                                     product::current().name, deviceWait::modeChangeWindow.count());
            link.postEvent (std::make_unique<BoardRestarted> (Outcome::stillInDfuMode));
            return;

        case Back::notBack:
            vl::log::logger().error ("{} did not come back running at its place after its firmware update",
                                     product::current().name);
            link.postEvent (std::make_unique<BoardRestarted> (Outcome::notBack));
            return;

        case Back::running: link.postEvent (std::make_unique<BoardRestarted> (confirmVersions())); return;
    }
}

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
        // The tool's word is not the board's: it has yet to run what was written.
        mc->runProgress().firmwareWritten = true;
        return std::make_unique<ConfirmUpdateState> (mc);
    }

    return failWithToast (mc, "Failed to update firmware!", FailureKind::FwUpdateFailed, finished->message,
                          std::make_unique<WaitUpdateFwState> (mc, version));
}

//==============================================================================
void ConfirmUpdateState::enter() const
{
    mc->showBusy (juce::String ("Waiting for the " + product::current().name + " to restart ..."));
    mc->runTask ([link = mc->taskLink()] { confirmUpdate (*link); });
}

std::unique_ptr<State> ConfirmUpdateState::handle (const Event& event)
{
    if (eventAs<OtherModelAttached> (event) != nullptr)
        return failOnOtherModel (mc, FailureKind::DeviceNotDetected);

    const auto* restarted = eventAs<BoardRestarted> (event);

    if (restarted == nullptr)
        return nullptr;

    const auto& name = product::current().name;
    auto& done = mc->runProgress();

    switch (restarted->outcome)
    {
        case Outcome::updated:
            done.moduleUpToDate = true;
            return std::make_unique<FinishState> (mc, restarted->found);

        case Outcome::moduleUnknown:
        case Outcome::moduleOlder:
            // A board brought back from DFU mode has its module's stage still to come.
            if (! done.moduleUpToDate)
                return std::make_unique<PrepareUpdateCoreState> (mc);

            if (restarted->outcome == Outcome::moduleUnknown)
                return std::make_unique<FinishState> (mc, restarted->found);

            return failWithToast (mc, "Failed to update wireless module!", FailureKind::EspUpdateFailed,
                                  "The " + name + " restarted with wireless module version " +
                                      restarted->found + ", older than version " + restarted->expected +
                                      " that was written.",
                                  std::make_unique<WaitUpdateCoreState> (mc, restarted->expected));

        case Outcome::otherFirmware:
            return failWithToast (mc, "Failed to update firmware!", FailureKind::FwUpdateFailed,
                                  "The " + name + " restarted with firmware version " + restarted->found +
                                      ", not version " + restarted->expected + " that was written.",
                                  std::make_unique<StartUpdateFwState> (mc));

        case Outcome::stillInDfuMode:
            return failWithToast (mc, "Failed to update firmware!", FailureKind::FwUpdateFailed,
                                  "The " + name +
                                      " did not leave firmware update mode after its firmware was "
                                      "written.",
                                  std::make_unique<RetryUpdateFwState> (mc));

        case Outcome::notBack:
            return failWithToast (mc, "Cannot detect the device via USB!", FailureKind::DeviceNotDetected,
                                  connectAdvice, std::make_unique<ConfirmUpdateState> (mc));
    }

    return nullptr;
}
