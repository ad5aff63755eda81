#include "ProductDetection.h"

#include "Product.h"
#include "vl/log/Logger.h"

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

void detectByBtAudioPid (std::uint16_t pid)
{
    if (detectedProduct.load() != nullptr)
    {
        vl::log::logger().debug ("Product already detected, ignoring BT Audio PID=0x{:04X}", pid);
        return;
    }

    const ProductConfig* record = nullptr;

    if (pid == 0x0503)
        record = &sentrox30();
    else if (pid == 0x0501)
        record = &sentrox60();
    else
        return;

    if (! claim (*record))
    {
        vl::log::logger().debug ("Product already detected, ignoring BT Audio PID=0x{:04X}", pid);
        return;
    }

    vl::log::logger().info ("Product detected by BT Audio PID: {} (PID=0x{:04X})", record->name, pid);
}

void detectByTovikAudioId (ProductConfig::UsbId id)
{
    if (detectedProduct.load() != nullptr)
    {
        vl::log::logger().debug ("Product already detected, ignoring Tovik Audio {:04X}:{:04X}", id.vid,
                                 id.pid);
        return;
    }

    for (const auto* record : { &tovikStage(), &tovikDuo(), &tovikRim() })
    {
        const auto ids = record->parseUsbAudioIds();

        if (std::find (ids.begin(), ids.end(), id) == ids.end())
            continue;

        if (! claim (*record))
        {
            vl::log::logger().debug ("Product already detected, ignoring Tovik Audio {:04X}:{:04X}", id.vid,
                                     id.pid);
            return;
        }

        vl::log::logger().info ("Product detected by Tovik USB Audio: {} ({:04X}:{:04X})", record->name,
                                id.vid, id.pid);
        return;
    }
}
} // namespace product
