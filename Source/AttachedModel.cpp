/*
 * Matches the USB functions at the identified board's place against the known models, just before
 * a write or while a mode change is awaited. Both public functions load the detected model and its
 * place, list the devices afresh, drop those elsewhere and let shownBy name the model and mode of
 * the rest. Functions that show no known model are passed over, while one of another model ends
 * the search at once. Nothing is kept between calls, so an answer holds only for the moment of its
 * listing.
 */
#include "AttachedModel.h"

#include "IdentifiedBoard.h"
#include "Product.h"
#include "ProductDetection.h"
#include "vl/log/Logger.h"
#include "wrapper/UsbPlace.h"

#include <fmt/format.h>

namespace product
{
namespace
{
const ProductConfig* modelInDfuModeAs (const std::string& identity)
{
    for (const auto* record : { &sentrox30(), &sentrox60(), &tovikStage(), &tovikDuo(), &tovikRim() })
        if (record->dfuDeviceId == identity)
            return record;

    return nullptr;
}

// Four lower-case hex digits each, zero-padded: vid 0x0AB and pid 0x1C give "00ab:001c". The match
// with dfuDeviceId is an exact string comparison, so the records must use the same form.
std::string identityOf (const usb::DeviceRecord& function)
{
    return fmt::format ("{:04x}:{:04x}", function.vid, function.pid);
}

const ProductConfig* runningModelShownBy (const usb::DeviceRecord& function)
{
    // A maker id whose pid has no record here still falls through to the audio id lookup below.
    if (function.vid == ProductConfig::makerVendorId)
        if (const auto* record = recordForBtAudioPid (function.pid))
            return record;

    return recordForTovikAudioId ({ function.vid, function.pid });
}

/** The model a function shows, and whether it shows it as the mode asks. */
struct Shown
{
    const ProductConfig* model = nullptr;
    bool inMode = false;
};

// The model is reported even when the mode does not fit, so that callers can tell another model in
// the wrong mode from an unknown device.
Shown shownBy (const usb::DeviceRecord& function, BoardMode mode)
{
    if (const auto* record = runningModelShownBy (function))
        return { record, mode == BoardMode::running };

    if (const auto* record = modelInDfuModeAs (identityOf (function)))
        return { record, mode == BoardMode::dfuMode };

    return {};
}

const char* describe (BoardMode mode)
{
    return mode == BoardMode::running ? "its running firmware" : "its DFU identity";
}
} // namespace

std::optional<usb::DeviceRecord> identifiedBoardAt (BoardMode mode, NotInPlace* why)
{
    // Writes the reason only on failure; on success the caller's variable keeps its old value.
    const auto because = [why] (NotInPlace reason)
    {
        if (why != nullptr)
            *why = reason;

        return std::nullopt;
    };
    const auto* detected = detectedProduct.load();

    if (detected == nullptr)
    {
        vl::log::logger().error ("No device model identified; nothing is written");
        return because (NotInPlace::unknown);
    }

    // The model may be seen while claimBoard is still storing the place; this call takes the same
    // lock and so waits for it.
    const auto place = identifiedBoardPlace();

    if (! place)
    {
        vl::log::logger().error (
            "The place of the detected {} in the USB tree is not known; nothing is written", detected->name);
        return because (NotInPlace::unknown);
    }

    std::optional<usb::DeviceRecord> found;

    for (auto& function : usb::listDevices())
    {
        const auto portPath = usb::portPathOf (function.devicePath);

        if (! usb::isAtPlace (portPath, *place))
            continue;

        const auto shown = shownBy (function, mode);

        if (shown.model == nullptr)
            continue;

        // Tested before the mode, so another model blocks the write in either mode.
        if (shown.model != detected)
        {
            vl::log::logger().error ("Another device is attached: {} ({:04X}:{:04X}), not the detected {}; "
                                     "nothing is written",
                                     shown.model->name, function.vid, function.pid, detected->name);
            return because (NotInPlace::otherDevice);
        }

        if (! shown.inMode)
            continue;

        // Two boards of the model on one hub that holds the place: the write could not be pinned to one.
        if (found && found->devicePath != function.devicePath)
        {
            vl::log::logger().error ("Two devices at {} show the detected {} ({} and {}); nothing is written",
                                     *place, detected->name, usb::portPathOf (found->devicePath), portPath);
            return because (NotInPlace::otherDevice);
        }

        // The loop goes on after a match, since a later function may belong to another model or a
        // second board.
        found = std::move (function);
    }

    if (! found)
    {
        vl::log::logger().error ("The detected {} is not at its place {} as {} any more; nothing is written",
                                 detected->name, *place, describe (mode));
        return because (NotInPlace::gone);
    }

    return found;
}

AtPlace whatIsAtBoardPlace()
{
    const auto* detected = detectedProduct.load();
    const auto place = identifiedBoardPlace();

    if (detected == nullptr || ! place)
        return AtPlace::nothing;

    auto shows = AtPlace::nothing;

    for (const auto& function : usb::listDevices())
    {
        if (! usb::isAtPlace (usb::portPathOf (function.devicePath), *place))
            continue;

        // Asked as running, so inMode false with a model set means the DFU identity.
        const auto shown = shownBy (function, BoardMode::running);

        if (shown.model == nullptr)
            continue;

        if (shown.model != detected)
        {
            vl::log::logger().error (
                "Another device is at the place {} of the detected {}: {} ({:04X}:{:04X})", *place,
                detected->name, shown.model->name, function.vid, function.pid);
            return AtPlace::otherModel;
        }

        // Running wins in whichever order the functions are listed: DFU then running, or running
        // then DFU, both end as running.
        if (shown.inMode)
            shows = AtPlace::running;
        else if (shows == AtPlace::nothing)
            shows = AtPlace::dfuMode;
    }

    return shows;
}
} // namespace product
