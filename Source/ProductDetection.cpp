#include "ProductDetection.h"

#include "IdentifiedBoard.h"
#include "Product.h"
#include "vl/log/Logger.h"
#include "wrapper/UsbDriverWrapper.h"

#include <algorithm>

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

    const ProductConfig* expected = nullptr;
    return detectedProduct.compare_exchange_strong (expected, &record);
}

void detectByBtAudioPidOn (std::uint16_t pid, const std::string& devicePath)
{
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
    for (const auto* record : { &tovikStage(), &tovikDuo(), &tovikRim() })
        if (const auto ids = record->parseUsbAudioIds(); std::find (ids.begin(), ids.end(), id) != ids.end())
            return record;

    return nullptr;
}

void detectByBtAudioPid (std::uint16_t pid)
{
    detectByBtAudioPidOn (pid, {});
}

void detectByTovikAudioId (ProductConfig::UsbId id)
{
    detectByTovikAudioIdOn (id, {});
}

void detectFromAttachedBtAudio()
{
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
} // namespace product
