/*
 * Builds the names and texts of the udev rules for the maker's DFU devices. The identities come
 * from the product configurations: the DFU lists decide which devices may have a rule, and the
 * control port lists add lines to every rule. Nothing is stored, so each call works the lists out
 * afresh.
 */
#include "rulehelper/AccessRule.h"
#include "Product.h"

#include <fmt/format.h>

#include <algorithm>

namespace usb::accessrule
{
namespace
{
using UsbId = ProductConfig::UsbId;

// The wireless module's own serial port: any native USB port of an Espressif chip.
constexpr std::uint16_t espressifVendorId = 0x303A;

// A model missing here gets neither a DFU identity nor a control port line.
std::vector<const ProductConfig*> models()
{
    return { &product::sentrox60(), &product::sentrox30(), &product::tovikDuo(), &product::tovikRim(),
             &product::tovikStage() };
}

// Keeps the first of equal identities, so models that share a product ID yield one entry.
void addOnce (std::vector<UsbId>& ids, UsbId id)
{
    if (std::find (ids.begin(), ids.end(), id) == ids.end())
        ids.push_back (id);
}

std::vector<UsbId> controlPortIdentities()
{
    std::vector<UsbId> ids;

    for (const auto* model : models())
        for (const auto pid : ProductConfig::parsePidList (model->cdcPids))
            addOnce (ids, { ProductConfig::makerVendorId, pid });

    return ids;
}
} // namespace

std::vector<UsbId> dfuIdentities()
{
    std::vector<UsbId> ids;

    for (const auto* model : models())
        for (const auto pid : ProductConfig::parsePidList (model->dfuPids))
            addOnce (ids, { ProductConfig::makerVendorId, pid });

    return ids;
}

bool isDfuIdentity (UsbId id)
{
    const auto ids = dfuIdentities();
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

// IDs are padded to four digits: 0x1a2b and 0x00c3 end the name in "1a2b-00c3.rules".
std::string fileName (UsbId id)
{
    return fmt::format ("70-sentrox-firmware-updater-{:04x}-{:04x}.rules", id.vid, id.pid);
}

std::string ruleText (UsbId id)
{
    // udev compares attributes as text, and sysfs writes IDs as four lower-case hex digits.
    auto text =
        fmt::format ("# Installed by the Sentrox Firmware Updater for its DFU device {0:04x}:{1:04x}.\n"
                     "SUBSYSTEM==\"usb\", ATTR{{idVendor}}==\"{0:04x}\", ATTR{{idProduct}}==\"{1:04x}\", "
                     "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n"
                     "# ModemManager's probes would garble the control protocol or hold the port.\n",
                     id.vid, id.pid);

    // ATTRS, unlike the ATTR above, also searches parent devices: a tty has no USB IDs itself, its
    // USB parent does.
    for (const auto port : controlPortIdentities())
        text += fmt::format ("SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", ATTRS{{idVendor}}==\"{:04x}\", "
                             "ATTRS{{idProduct}}==\"{:04x}\", ENV{{ID_MM_DEVICE_IGNORE}}=\"1\"\n",
                             port.vid, port.pid);

    // No product ID is matched, so this covers every ttyACM port of that vendor.
    text += fmt::format ("SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", ATTRS{{idVendor}}==\"{:04x}\", "
                         "ENV{{ID_MM_DEVICE_IGNORE}}=\"1\"\n",
                         espressifVendorId);
    return text;
}

std::string idArgument (std::uint16_t id)
{
    return fmt::format ("{:04x}", id);
}
} // namespace usb::accessrule
