/*
 * Supplies the fixed settings of five models and of a generic default, and picks the one in force.
 * Each record is built on the first call of its function and keeps one address from then on, so
 * callers may hold references and compare records by pointer. current() reads the shared
 * detectedProduct pointer at each call, so its answer can change from the default to a model while
 * the program runs.
 */
#include "Product.h"

#include "BuildInfo.h"

namespace product
{
namespace
{
// The path must start with a slash, since nothing is put between host and path.
std::string helpUrl (const char* path)
{
    return std::string ("https://") + buildinfo::helpHost + path;
}
} // namespace

// The records are never destroyed: a task left running when the window closed may still read them while
// the process ends.
const ProductConfig& defaultProduct()
{
    // The initialisation of a local static is thread-safe, so first calls from several threads
    // still build one record. This record shares its DFU identity with the Sentrox 30, so that
    // identity alone does not tell the two records apart.
    static const auto& record = *new ProductConfig {
        .name = "Sentrox",
        .dfuDeviceId = "7b3e:0504",
        .cdcPids = "0507,0506",
        .slug = "sentrox",
        .helpUrl = helpUrl ("/hc/en-us/categories/sentrox-30"),
        .dfuPids = "0502,0504",
        .usbAudioIds = "",
        .fwFileName = "mcu-fw.bin",
        .imagePrefix = "sentrox",
    };
    return record;
}

const ProductConfig& sentrox60()
{
    // Differs from the Sentrox 30 record in name, slug, DFU identity and the order of the
    // control-port PIDs; both list the same two DFU PIDs.
    static const auto& record = *new ProductConfig {
        .name = "Sentrox 60",
        .dfuDeviceId = "7b3e:0502",
        .cdcPids = "0506,0507",
        .slug = "sentrox-60",
        .helpUrl = helpUrl ("/hc/en-us/categories/42319144713613"),
        .dfuPids = "0502,0504",
        .usbAudioIds = "",
        .fwFileName = "mcu-fw.bin",
        .imagePrefix = "sentrox",
    };
    return record;
}

const ProductConfig& sentrox30()
{
    static const auto& record = *new ProductConfig {
        .name = "Sentrox 30",
        .dfuDeviceId = "7b3e:0504",
        .cdcPids = "0507,0506",
        .slug = "sentrox-30",
        .helpUrl = helpUrl ("/hc/en-us/categories/42319144713613"),
        .dfuPids = "0502,0504",
        .usbAudioIds = "",
        .fwFileName = "mcu-fw.bin",
        .imagePrefix = "sentrox",
    };
    return record;
}

const ProductConfig& tovikDuo()
{
    // The audio entry has no vendor part, so it is read as 7B3E:0231.
    static const auto& record = *new ProductConfig {
        .name = "Tovik Duo",
        .dfuDeviceId = "7b3e:0232",
        .cdcPids = "",
        .slug = "tovik-duo",
        .helpUrl = helpUrl ("/hc/en-us/categories/tovik"),
        .dfuPids = "0232",
        .usbAudioIds = "0231",
        .fwFileName = "tovik-duo-fw.bin",
        .imagePrefix = "tovik_duo",
    };
    return record;
}

const ProductConfig& tovikRim()
{
    static const auto& record = *new ProductConfig {
        .name = "Tovik Rim",
        .dfuDeviceId = "7b3e:0252",
        .cdcPids = "",
        .slug = "tovik-rim",
        .helpUrl = helpUrl ("/hc/en-us/categories/tovik"),
        .dfuPids = "0252",
        .usbAudioIds = "0251",
        .fwFileName = "tovik-rim-fw.bin",
        .imagePrefix = "tovik_rim",
    };
    return record;
}

const ProductConfig& tovikStage()
{
    // The audio function carries another vendor ID than the maker's, so the entry must spell out
    // both halves.
    static const auto& record = *new ProductConfig {
        .name = "Tovik Stage",
        .dfuDeviceId = "7b3e:0222",
        .cdcPids = "",
        .slug = "tovik-stage",
        .helpUrl = helpUrl ("/hc/en-us/categories/tovik"),
        .dfuPids = "0222",
        .usbAudioIds = "0d8c:0033",
        .fwFileName = "tovik-stage-fw.bin",
        .imagePrefix = "tovik_stage",
    };
    return record;
}

const ProductConfig& current()
{
    // One load serves both the test and the result.
    if (const auto* detected = detectedProduct.load())
        return *detected;

    return defaultProduct();
}
} // namespace product
