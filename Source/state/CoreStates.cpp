#include "state/CoreStates.h"

#include "AttachedModel.h"
#include "LogSetup.h"
#include "MainComponent.h"
#include "Product.h"
#include "ProductDetection.h"
#include "package/MissingFiles.h"
#include "runlog/RunLog.h"
#include "state/FwPrepStates.h"
#include "state/FwUpdateStates.h"
#include "state/OutcomeStates.h"
#include "state/VersionNumbers.h"
#include "vl/Clock.h"
#include "vl/log/Logger.h"
#include "wrapper/CdcWrapper.h"
#include "wrapper/DfuWrapper.h"
#include "wrapper/DriverInstaller.h"
#include "wrapper/EspWrapper.h"
#include "wrapper/PortDiscovery.h"

#include <chrono>

namespace
{
constexpr int portAttempts = 5;
constexpr auto portRetryPause = std::chrono::seconds (1);

bool detected()
{
    return product::detectedProduct.load() != nullptr;
}

bool isSentroxFamily()
{
    return ! product::current().cdcPids.empty();
}

/** True when the device reports newer main firmware than the package's. Either version missing or not a
    version leaves the guard open. */
bool isDowngrade()
{
    const auto installed = cdc::getMcuVersion();
    const auto available = dfu::getVersionInfo();

    if (! installed.hasValue() || ! available)
        return false;

    const auto order = compareVersions (*available, installed.value());
    return order && *order < 0;
}

/** The model may have been identified on the connect screen, before a board was swapped in: nothing of
    another board is probed, and only a new start can take it. */
bool boardStillInPlace (TaskLink& link)
{
    auto why = product::NotInPlace::unknown;

    if (product::identifiedBoardAt (product::BoardMode::running, &why))
        return true;

    postNotInPlace (link, why);
    return false;
}

/** The model's own DFU identity, "vvvv:pppp". */
std::optional<ProductConfig::UsbId> dfuIdentity (const ProductConfig& model)
{
    const auto& text = model.dfuDeviceId;
    const auto colon = text.find (':');
    const auto vid = ProductConfig::parseHex (std::string_view (text).substr (0, colon));
    const auto pid = colon == std::string::npos
                         ? std::nullopt
                         : ProductConfig::parseHex (std::string_view (text).substr (colon + 1));

    if (! vid || ! pid)
        return std::nullopt;

    return ProductConfig::UsbId { *vid, *pid };
}

/** The driver of the board's DFU device made sure of before its module is written, so that a refusal leaves
    nothing written and no board in DFU mode. */
bool driverReady (TaskLink& link)
{
    const auto& model = product::current();
    const auto identity = dfuIdentity (model);
    std::string advice;

    if (identity && usb::driver::prepare (*identity, &advice))
        return true;

    if (! identity)
        vl::log::logger().error ("{} has no DFU identity of the form vvvv:pppp: \"{}\"", model.name,
                                 model.dfuDeviceId);

    link.postEvent (std::make_unique<DriverNotReady> (advice));
    return false;
}

/** Whether everything the road runs and writes, module and main firmware, is beside the program; if not,
    the failure is posted before anything is written. */
bool packageComplete (TaskLink& link)
{
    if (auto detail = package::missingForModule())
    {
        link.postEvent (std::make_unique<FilesMissing> (FailureKind::EspNotDetected, std::move (*detail)));
        return false;
    }

    if (auto detail = package::missingForFirmware())
    {
        link.postEvent (std::make_unique<FilesMissing> (FailureKind::DfuNotDetected, std::move (*detail)));
        return false;
    }

    runlog::logPackageVersions();
    return true;
}

void postModuleVersion (TaskLink& link, const std::optional<std::string>& port)
{
    if (esp::isDevicePresent (port))
        link.postEvent (std::make_unique<PrepFinished> (esp::getVersionInfo()));
    else
        link.postEvent (std::make_unique<PrepFinished> (std::nullopt));
}

void prepareSentrox (TaskLink& link, bool firmwareWritten)
{
    product::detectFromAttachedBtAudio();

    if (! detected())
    {
        vl::log::logger().error ("Cannot proceed with ESP32 update: device model not identified");
        link.postEvent (std::make_unique<PrepFinished> (std::nullopt));
        return;
    }

    // Looked at once per run: after the main firmware's write only the module is left, whose files were
    // there.
    if (! boardStillInPlace (link) || (! firmwareWritten && ! packageComplete (link)))
        return;

    // The guard keeps a newer firmware from being overwritten; once the package's is written, it has
    // nothing left to keep.
    if (! firmwareWritten && isDowngrade())
    {
        vl::log::logger().warn ("MCU downgrade detected; aborting before ESP32 update");
        link.postEvent (std::make_unique<DowngradeDetected>());
        return;
    }

    // After the main firmware's write no DFU step is left that would need the driver.
    if (! firmwareWritten && ! driverReady (link))
        return;

    postModuleVersion (link, getEspPortWithRetry());
}

void prepareTovik (TaskLink& link, bool firmwareWritten)
{
    product::detectFromAttachedTovikAudio();

    if (! detected())
    {
        vl::log::logger().error ("Cannot proceed: Tovik device not identified");
        link.postEvent (std::make_unique<PrepFinished> (std::nullopt));
        return;
    }

    // The files first: a missing one needs no rights asked for; after the main firmware's write no DFU step
    // is left that would need the driver.
    if (! boardStillInPlace (link) ||
        (! firmwareWritten && (! packageComplete (link) || ! driverReady (link))))
        return;

    postModuleVersion (link, cdc::getTovikEspPort());
}
} // namespace

void postNotInPlace (TaskLink& link, product::NotInPlace why)
{
    if (why == product::NotInPlace::gone)
        link.postEvent (std::make_unique<BoardGone>());
    else
        link.postEvent (std::make_unique<OtherModelAttached>());
}

std::optional<std::string> getEspPortWithRetry()
{
    for (int attempt = 1;; ++attempt)
    {
        if (auto port = cdc::getEspPort())
            return port;

        if (attempt == portAttempts)
            return std::nullopt;

        const auto failedAt = vl::clock::now();
        vl::log::logger().info ("getEspPort retry {}/{} (CDC enumeration race)", attempt, portAttempts);
        vl::clock::sleepUntil (failedAt + portRetryPause);
    }
}

//==============================================================================
void StartUpdateCoreState::enter() const
{
    mc->refreshConnectImage();

    const auto& name = product::current().name;
    mc->showPrompt (DeviceImageKind::connect, {},
                    juce::String ("1. Plug in the power cord and turn on your " + name +
                                  ".\n2. Connect your " + name +
                                  " to this computer using a USB-C cable, then press \"Next.\""),
                    "Next");
}

std::unique_ptr<State> StartUpdateCoreState::handle (const Event& event)
{
    if (eventAs<ButtonClicked> (event) != nullptr)
        return std::make_unique<PrepareUpdateCoreState> (mc);

    return nullptr;
}

//==============================================================================
void PrepareUpdateCoreState::enter() const
{
    mc->showBusy ("Checking the Wireless Module ...");

    mc->runTask (
        [link = mc->taskLink(), firmwareWritten = mc->runProgress().firmwareWritten]
        {
            product::detectFromAttachedBtAudio();
            product::detectFromAttachedTovikAudio();

            // Nothing running to identify, but a board in its boot loader: an unfinished update or the user's
            // hands put it there.
            if (! firmwareWritten && product::findBoardInDfuMode())
            {
                if (! packageComplete (*link))
                    return;

                vl::log::logger().warn ("{} is in DFU mode: its firmware is written again",
                                        product::current().name);
                link->postEvent (std::make_unique<DfuModeDetected>());
                return;
            }

            // Without a model the record in use is the generic Sentrox one.
            if (isSentroxFamily())
                prepareSentrox (*link, firmwareWritten);
            else
                prepareTovik (*link, firmwareWritten);
        });
}

std::unique_ptr<State> PrepareUpdateCoreState::handle (const Event& event)
{
    if (eventAs<OtherModelAttached> (event) != nullptr)
        return failOnOtherModel (mc, FailureKind::EspNotDetected);

    if (eventAs<DowngradeDetected> (event) != nullptr)
        return std::make_unique<FailureState> (mc, nullptr, FailureKind::FirmwareTooNew, std::string());

    if (const auto* missing = eventAs<FilesMissing> (event))
        return failWithToast (mc, filesMissingToast, missing->kind, missing->detail,
                              std::make_unique<StartUpdateCoreState> (mc));

    if (eventAs<DfuModeDetected> (event) != nullptr)
        return std::make_unique<UnfinishedUpdateState> (mc);

    if (const auto* notReady = eventAs<DriverNotReady> (event))
        return failWithToast (mc, "Failed to install USB driver!", FailureKind::DriverInstallFailed,
                              notReady->advice.empty() ? whereTheLogIs() : notReady->advice,
                              std::make_unique<StartUpdateCoreState> (mc));

    if (const auto* prepared = eventAs<PrepFinished> (event); prepared != nullptr && prepared->version)
        return std::make_unique<WaitUpdateCoreState> (mc, *prepared->version);

    if (eventAs<PrepFinished> (event) != nullptr || eventAs<BoardGone> (event) != nullptr)
        return failWithToast (mc, "Cannot detect the device!", FailureKind::EspNotDetected, connectAdvice,
                              std::make_unique<StartUpdateCoreState> (mc));

    return nullptr;
}

//==============================================================================
void WaitUpdateCoreState::enter() const
{
    mc->showReadyToUpdate (juce::String (version), "Update Wireless Module");
}

std::unique_ptr<State> WaitUpdateCoreState::handle (const Event& event)
{
    if (eventAs<ButtonClicked> (event) != nullptr)
        return std::make_unique<UpdateCoreState> (mc, version);

    return nullptr;
}

//==============================================================================
void UpdateCoreState::enter() const
{
    mc->showUpdating ("Updating the Wireless Module ...",
                      juce::String ("Please do not disconnect the USB-C cable, or turn off " +
                                    product::current().name + " or PC/Mac during the update process."));

    mc->runTask (
        [link = mc->taskLink()]
        {
            // Searched again: the port may have changed since the preparation found it.
            const auto port = isSentroxFamily() ? getEspPortWithRetry() : cdc::getTovikEspPort();

            auto why = product::NotInPlace::unknown;

            if (! product::identifiedBoardAt (product::BoardMode::running, &why))
            {
                postNotInPlace (*link, why);
                return;
            }

            std::string failure;
            const bool written = esp::updateFirmware (port, TaskLink::progressCallback (link), &failure);
            link->postEvent (std::make_unique<TaskFinished> (written, std::move (failure)));
        });
}

std::unique_ptr<State> UpdateCoreState::handle (const Event& event)
{
    // Nothing was written: the detected model's wireless module is not what is attached.
    if (eventAs<OtherModelAttached> (event) != nullptr)
        return failOnOtherModel (mc, FailureKind::EspNotDetected);

    // Nothing was written: the board is not there; a new look may find it.
    if (eventAs<BoardGone> (event) != nullptr)
        return failWithToast (mc, "Cannot detect the device!", FailureKind::EspNotDetected, connectAdvice,
                              std::make_unique<StartUpdateCoreState> (mc));

    if (const auto* finished = eventAs<TaskFinished> (event))
    {
        if (finished->success)
        {
            auto& done = mc->runProgress();
            done.moduleUpToDate = true;

            // A board brought back from DFU mode had its main firmware written before its module: the run
            // ends as every run does, on what the board reports.
            if (done.firmwareWritten)
                return std::make_unique<ConfirmUpdateState> (mc);

            return std::make_unique<StartUpdateFwState> (mc);
        }

        return failWithToast (mc, "Failed to update wireless module!", FailureKind::EspUpdateFailed,
                              finished->message, std::make_unique<WaitUpdateCoreState> (mc, version));
    }

    return nullptr;
}
