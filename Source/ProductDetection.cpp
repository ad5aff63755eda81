/*
 * Works out from USB vendor and product IDs which model is attached and stores its record in
 * detectedProduct. A running board is recognised by one of two kinds of audio device, a board in
 * DFU mode by its DFU identity, and each of these ways ends in claim, where the first caller wins.
 * findBoardInDfuMode is also of use after detection: it then checks that the board at the
 * identified place is the detected model.
 */
#include "ProductDetection.h"

#include "IdentifiedBoard.h"
#include "Product.h"
#include "vl/log/Logger.h"
#include "wrapper/UsbDeviceList.h"
#include "wrapper/UsbDriverWrapper.h"
#include "wrapper/UsbPlace.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace product
{
namespace
{
/** Stores the record unless a model is already set, with the place of the board whose USB device showed it
    (none for an empty path); the loser of a race changes nothing. */
bool claim (const ProductConfig& record, const std::string& devicePath)
{
    if (! devicePath.empty())
        return claimBoard (record, devicePath);

    // The exchange succeeds only while the pointer is still null. On failure, expected receives
    // the record that another thread stored, and it is dropped here.
    const ProductConfig* expected = nullptr;
    return detectedProduct.compare_exchange_strong (expected, &record);
}

/** The model whose running board shows itself by this function; null for none. */
const ProductConfig* runningModelShownBy (const usb::DeviceRecord& function)
{
    // A matching vendor does not settle it: a PID unknown to the first table falls through to the
    // second, where entries without a vendor take this same vendor ID.
    if (function.vid == ProductConfig::makerVendorId)
        if (const auto* record = recordForBtAudioPid (function.pid))
            return record;

    return recordForTovikAudioId ({ function.vid, function.pid });
}

bool isRunningBoard (const usb::DeviceRecord& function)
{
    return runningModelShownBy (function) != nullptr;
}

struct InDfuMode
{
    const ProductConfig* model;
    usb::DeviceRecord function;
};

std::string describe (const std::vector<InDfuMode>& boards)
{
    std::string text;

    // The text is empty only before the first board, so the comma goes between entries and never
    // in front.
    for (const auto& board : boards)
        text += fmt::format ("{}{} ({:04X}:{:04X})", text.empty() ? "" : ", ", board.model->name,
                             board.function.vid, board.function.pid);

    return text;
}

void detectByBtAudioPidOn (std::uint16_t pid, const std::string& devicePath)
{
    // A first look that spares the search. Another thread can still set a model between this load
    // and claim; claim then returns false and control reaches the debug line at the end. An
    // unknown PID returns without a log line.
    if (detectedProduct.load() == nullptr)
    {
        const auto* record = recordForBtAudioPid (pid);

        if (record == nullptr)
            return;

        if (claim (*record, devicePath))
        {
            vl::log::logger().info ("Product detected by BT Audio PID: {} (PID=0x{:04X})", record->name, pid);
            return;
        }
    }

    vl::log::logger().debug ("Product already detected, ignoring BT Audio PID=0x{:04X}", pid);
}

void detectByTovikAudioIdOn (ProductConfig::UsbId id, const std::string& devicePath)
{
    if (detectedProduct.load() == nullptr)
    {
        const auto* record = recordForTovikAudioId (id);

        if (record == nullptr)
            return;

        if (claim (*record, devicePath))
        {
            vl::log::logger().info ("Product detected by Tovik USB Audio: {} ({:04X}:{:04X})", record->name,
                                    id.vid, id.pid);
            return;
        }
    }

    vl::log::logger().debug ("Product already detected, ignoring Tovik Audio {:04X}:{:04X}", id.vid, id.pid);
}
} // namespace

const ProductConfig* recordForBtAudioPid (std::uint16_t pid)
{
    if (pid == 0x0503)
        return &sentrox30();

    if (pid == 0x0501)
        return &sentrox60();

    return nullptr;
}

const ProductConfig* recordForTovikAudioId (ProductConfig::UsbId id)
{
    // The first match wins, so an ID listed under two models would go to the one named earlier
    // here.
    for (const auto* record : { &tovikStage(), &tovikDuo(), &tovikRim() })
        if (const auto ids = record->parseUsbAudioIds(); std::find (ids.begin(), ids.end(), id) != ids.end())
            return record;

    return nullptr;
}

const ProductConfig* recordForDfuIdentity (ProductConfig::UsbId id)
{
    // Compared as text, so the form must match the records: lower case and four digits each.
    // Vendor 0x7B3E with product 0x0042 becomes "7b3e:0042".
    const auto identity = fmt::format ("{:04x}:{:04x}", id.vid, id.pid);

    for (const auto* record : { &sentrox30(), &sentrox60(), &tovikStage(), &tovikDuo(), &tovikRim() })
        if (record->dfuDeviceId == identity)
            return record;

    return nullptr;
}

void detectByBtAudioPid (std::uint16_t pid)
{
    // The empty path sets the model without a place. While no place is known, findBoardInDfuMode
    // passes over every device once a model is detected.
    detectByBtAudioPidOn (pid, {});
}

void detectByTovikAudioId (ProductConfig::UsbId id)
{
    detectByTovikAudioIdOn (id, {});
}

void detectFromAttachedBtAudio()
{
    // Asked before the search, so that no USB lookup is made once a model is set.
    if (detectedProduct.load() != nullptr)
        return;

    if (const auto device = usb::findBtAudioDevice (ProductConfig::makerVendorId))
        detectByBtAudioPidOn (device->pid, device->devicePath);
}

void detectFromAttachedTovikAudio()
{
    if (detectedProduct.load() != nullptr)
        return;

    if (const auto device = usb::findTovikAudioDevice())
        detectByTovikAudioIdOn ({ device->vid, device->pid }, device->devicePath);
}

// True only when exactly one candidate in DFU mode is left and it is the detected model, or has
// just been claimed as such.
bool findBoardInDfuMode()
{
    const auto* detected = detectedProduct.load();
    const auto place = identifiedBoardPlace();
    std::vector<InDfuMode> boards;

    for (const auto& function : usb::listDevices())
    {
        // Once a board is identified, only what sits at its place is it.
        if (detected != nullptr &&
            ! (place && usb::isAtPlace (usb::portPathOf (function.devicePath), *place)))
            continue;

        // A running board is updated the usual way; a boot loader beside it is not this road's to write.
        if (isRunningBoard (function))
            return false;

        if (const auto* model = recordForDfuIdentity ({ function.vid, function.pid }))
            boards.push_back ({ model, function });
    }

    if (boards.empty())
        return false;

    // Any second candidate ends the search, even one of the same model; the order of the device
    // list is not used to choose.
    if (boards.size() > 1)
    {
        vl::log::logger().error ("Cannot tell which board in DFU mode to update: {}; nothing is written",
                                 describe (boards));
        return false;
    }

    const auto& board = boards.front();

    if (detected == nullptr)
    {
        // Fails when another thread has set a model since the load at the top; this board is then
        // not taken.
        if (! claim (*board.model, board.function.devicePath))
            return false;

        vl::log::logger().info ("Product detected by DFU identity: {} ({:04X}:{:04X})", board.model->name,
                                board.function.vid, board.function.pid);
        return true;
    }

    // Compares addresses, which relies on each model's function returning the same object at every
    // call.
    if (board.model != detected)
    {
        // The place holds a value here: with a model detected, the loop lets a device through only
        // when there is a place to compare it with.
        vl::log::logger().error ("The board in DFU mode at {} is a {} ({:04X}:{:04X}), not the detected {}",
                                 *place, board.model->name, board.function.vid, board.function.pid,
                                 detected->name);
        return false;
    }

    return true;
}
} // namespace product
