#include "AttachedModel.h"

#include "Product.h"
#include "ProductDetection.h"
#include "vl/log/Logger.h"
#include "wrapper/UsbDeviceList.h"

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

const ProductConfig* modelShownBy (const usb::DeviceRecord& function)
{
    if (function.vid == ProductConfig::makerVendorId)
        if (const auto* record = recordForBtAudioPid (function.pid))
            return record;

    if (const auto* record = recordForTovikAudioId ({ function.vid, function.pid }))
        return record;

    return modelInDfuModeAs (fmt::format ("{:04x}:{:04x}", function.vid, function.pid));
}
} // namespace

const ProductConfig* otherModelAttached()
{
    const auto* detected = detectedProduct.load();

    if (detected == nullptr)
        return nullptr;

    for (const auto& function : usb::listDevices())
    {
        const auto* shown = modelShownBy (function);

        if (shown != nullptr && shown != detected)
        {
            vl::log::logger().error ("Another device is attached: {} ({:04X}:{:04X}), not the detected {}; "
                                     "nothing is written",
                                     shown->name, function.vid, function.pid, detected->name);
            return shown;
        }
    }

    return nullptr;
}
} // namespace product
