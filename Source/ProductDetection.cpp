#include "ProductDetection.h"

#include "Product.h"
#include "vl/log/Logger.h"
#include "wrapper/UsbDriverWrapper.h"

#include "wrapper/UsbDeviceList.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace product
{
namespace
{
/** Stores the record unless a model is already set; the loser of a race changes nothing. */
bool claim (const ProductConfig& record)
{
    const ProductConfig* expected = nullptr;
    return detectedProduct.compare_exchange_strong (expected, &record);
}

/** A function by which a running board of one of the models shows itself. */
bool isRunningBoard (const usb::DeviceRecord& function)
{
    return (function.vid == ProductConfig::makerVendorId && recordForBtAudioPid (function.pid) != nullptr) ||
           recordForTovikAudioId ({ function.vid, function.pid }) != nullptr;
}

struct InDfuMode
{
    const ProductConfig* model;
    usb::DeviceRecord function;
};

std::string describe (const std::vector<InDfuMode>& boards)
{
    std::string text;

    for (const auto& board : boards)
        text += fmt::format ("{}{} ({:04X}:{:04X})", text.empty() ? "" : ", ", board.model->name,
                             board.function.vid, board.function.pid);

    return text;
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
    for (const auto* record : { &tovikStage(), &tovikDuo(), &tovikRim() })
        if (const auto ids = record->parseUsbAudioIds(); std::find (ids.begin(), ids.end(), id) != ids.end())
            return record;

    return nullptr;
}

const ProductConfig* recordForDfuIdentity (ProductConfig::UsbId id)
{
    const auto identity = fmt::format ("{:04x}:{:04x}", id.vid, id.pid);

    for (const auto* record : { &sentrox30(), &sentrox60(), &tovikStage(), &tovikDuo(), &tovikRim() })
        if (record->dfuDeviceId == identity)
            return record;

    return nullptr;
}

void detectByBtAudioPid (std::uint16_t pid)
{
    if (detectedProduct.load() == nullptr)
    {
        const auto* record = recordForBtAudioPid (pid);

        if (record == nullptr)
            return;

        if (claim (*record))
        {
            vl::log::logger().info ("Product detected by BT Audio PID: {} (PID=0x{:04X})", record->name, pid);
            return;
        }
    }

    vl::log::logger().debug ("Product already detected, ignoring BT Audio PID=0x{:04X}", pid);
}

void detectByTovikAudioId (ProductConfig::UsbId id)
{
    if (detectedProduct.load() == nullptr)
    {
        const auto* record = recordForTovikAudioId (id);

        if (record == nullptr)
            return;

        if (claim (*record))
        {
            vl::log::logger().info ("Product detected by Tovik USB Audio: {} ({:04X}:{:04X})", record->name,
                                    id.vid, id.pid);
            return;
        }
    }

    vl::log::logger().debug ("Product already detected, ignoring Tovik Audio {:04X}:{:04X}", id.vid, id.pid);
}

void detectFromAttachedBtAudio()
{
    if (detectedProduct.load() != nullptr)
        return;

    if (const auto pid = usb::findBtAudioPid (ProductConfig::makerVendorId))
        detectByBtAudioPid (*pid);
}

void detectFromAttachedTovikAudio()
{
    if (detectedProduct.load() != nullptr)
        return;

    if (const auto id = usb::findTovikAudioId())
        detectByTovikAudioId ({ id->first, id->second });
}

bool findBoardInDfuMode()
{
    std::vector<InDfuMode> boards;

    for (const auto& function : usb::listDevices())
    {
        // A running board is updated the usual way; a boot loader beside it is not this road's to write.
        if (isRunningBoard (function))
            return false;

        if (const auto* model = recordForDfuIdentity ({ function.vid, function.pid }))
            boards.push_back ({ model, function });
    }

    if (boards.empty())
        return false;

    if (boards.size() > 1)
    {
        vl::log::logger().error ("Cannot tell which board in DFU mode to update: {}; nothing is written",
                                 describe (boards));
        return false;
    }

    const auto& board = boards.front();

    if (claim (*board.model))
    {
        vl::log::logger().info ("Product detected by DFU identity: {} ({:04X}:{:04X})", board.model->name,
                                board.function.vid, board.function.pid);
        return true;
    }

    if (detectedProduct.load() != board.model)
    {
        vl::log::logger().error ("The board in DFU mode is a {} ({:04X}:{:04X}), not the detected {}",
                                 board.model->name, board.function.vid, board.function.pid,
                                 detectedProduct.load()->name);
        return false;
    }

    return true;
}
} // namespace product
