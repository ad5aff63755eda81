#include "ProductDetection.h"

#include "Product.h"
#include "vl/log/Logger.h"
#include "wrapper/UsbDriverWrapper.h"

#include <algorithm>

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
} // namespace product
