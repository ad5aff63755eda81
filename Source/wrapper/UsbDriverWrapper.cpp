#include "wrapper/UsbDriverWrapper.h"
#include "Product.h"
#include "wrapper/DriverInstaller.h"
#include "wrapper/PnpQueries.h"
#include "wrapper/Subprocess.h"
#include "wrapper/UsbDeviceList.h"
#include "wrapper/UsbPlace.h"

#include "vl/Clock.h"
#include "vl/log/Logger.h"

#include <algorithm>

namespace usb
{
namespace
{
// The order matters only to getBtAudioHubId, which tries 0x0503 before 0x0501. findBtAudioDevice
// just tests membership, so there the order of the device list decides.
constexpr std::uint16_t btAudioPids[] = { 0x0503, 0x0501 };
// Counts the scans that ended without a result, whether no device matched or an installation
// failed in a way worth trying again. With the pause after each, giving up takes at least three
// minutes.
constexpr int driverScans = 180;
constexpr std::chrono::seconds driverScanPause { 1 };

bool contains (std::span<const std::uint16_t> pids, std::uint16_t pid)
{
    return std::find (pids.begin(), pids.end(), pid) != pids.end();
}

bool sitsAt (const DeviceRecord& device, std::string_view place)
{
    return place.empty() || isAtPlace (portPathOf (device.devicePath), place);
}

// A device without a known driver holds an empty optional, which never equals the name, so it
// counts as not drivable.
bool isWinUsb (const DeviceRecord& device)
{
    return device.driver == winUsbDriverName;
}

// Stops at the first match in list order, so the log names one device even when several are
// attached.
bool reportPresent (const std::vector<DeviceRecord>& devices, auto matches)
{
    const auto found = std::find_if (devices.begin(), devices.end(), matches);

    if (found == devices.end())
        return false;

    vl::log::logger().info ("USB device present (VID:{:04X} PID:{:04X})", found->vid, found->pid);
    return true;
}

/** The parent of the first device with this identity, when the tree knows both. */
std::optional<std::string> hubOf (std::uint16_t vid, std::uint16_t pid)
{
    const auto& queries = pnp();
    const auto instance = queries.instanceOfUsbIdentity (vid, pid);

    // The tree queries answer with an empty string when they find nothing; here that becomes
    // nullopt, so callers cannot mistake it for a hub id.
    if (instance.empty())
        return std::nullopt;

    auto parent = queries.parentOf (instance);

    if (parent.empty())
        return std::nullopt;

    return parent;
}
} // namespace

bool anyDevicePresent (std::uint16_t vid, std::span<const std::uint16_t> pids, std::string_view place)
{
    return reportPresent (listDevices(), [&] (const auto& d)
                          { return d.vid == vid && contains (pids, d.pid) && sitsAt (d, place); });
}

bool anyDeviceWithVid (std::uint16_t vid, std::string_view place)
{
    return reportPresent (listDevices(), [&] (const auto& d) { return d.vid == vid && sitsAt (d, place); });
}

bool hasWinUsbDriver (std::uint16_t vid, std::uint16_t pid, std::string_view place)
{
    bool result = false;

    for (const auto& device : listDevices())
    {
        if (device.vid != vid || device.pid != pid || ! sitsAt (device, place))
            continue;

        if (! isWinUsb (device))
            return false;

        result = true;
    }

    return result;
}

std::optional<std::uint16_t> findBtAudioPid (std::uint16_t vid)
{
    const auto device = findBtAudioDevice (vid);
    return device ? std::optional (device->pid) : std::nullopt;
}

std::optional<DeviceRecord> findBtAudioDevice (std::uint16_t vid)
{
    for (auto& device : listDevices())
    {
        if (device.vid == vid && contains (btAudioPids, device.pid))
        {
            vl::log::logger().info ("BT Audio device found (PID:0x{:04X})", device.pid);
            // The list is a temporary that lives until the loop ends, so the record can be moved
            // out instead of copied.
            return std::move (device);
        }
    }

    return std::nullopt;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> findTovikAudioId()
{
    const auto device = findTovikAudioDevice();
    return device ? std::optional (std::make_pair (device->vid, device->pid)) : std::nullopt;
}

std::optional<DeviceRecord> findTovikAudioDevice()
{
    const auto ids = allTovikAudioIds();
    // Listed once, before the loop, so that every id is compared with the same set of devices.
    auto devices = listDevices();

    // The id order decides, not the list order: the maker's own audio function wins over the C-Media one.
    for (const auto& id : ids)
    {
        const auto found = std::find_if (devices.begin(), devices.end(),
                                         [&] (const auto& d) { return d.vid == id.vid && d.pid == id.pid; });

        if (found != devices.end())
        {
            vl::log::logger().info ("Tovik USB Audio device found ({:04X}:{:04X})", id.vid, id.pid);
            return std::move (*found);
        }
    }

    return std::nullopt;
}

// Asks the PnP tree and not the device list, and goes on to the next PID when either the device or
// its parent is unknown.
std::optional<std::string> getBtAudioHubId (std::uint16_t vid)
{
    for (const auto pid : btAudioPids)
    {
        if (auto parent = hubOf (vid, pid))
        {
            vl::log::logger().info ("BT Audio anchor: PID=0x{:04X} parent={}", pid, *parent);
            return parent;
        }
    }

    vl::log::logger().warn ("getBtAudioHubId: BT Audio device not found via PnP");
    return std::nullopt;
}

std::optional<std::string> getTovikAudioHubId()
{
    for (const auto& id : allTovikAudioIds())
    {
        if (auto parent = hubOf (id.vid, id.pid))
        {
            vl::log::logger().info ("Tovik Audio anchor: {:04X}:{:04X} parent={}", id.vid, id.pid, *parent);
            return parent;
        }
    }

    vl::log::logger().warn ("getTovikAudioHubId: Tovik USB Audio device not found via PnP");
    return std::nullopt;
}

// The comparison is for exact equality with a hub id as the tree spells it, such as
// getBtAudioHubId or getTovikAudioHubId returns.
bool isPortUnderHub (const std::string& portName, const std::string& hubId)
{
    const auto& queries = pnp();
    const auto instance = queries.instanceOfSerialPort (portName);

    if (instance.empty())
        return false;

    // An empty answer means not found, so it never matches.
    const auto isHub = [&] (const std::string& answer) { return ! answer.empty() && answer == hubId; };
    const auto parent = queries.parentOf (instance);

    if (isHub (parent))
        return true;

    // Covers a port that is one interface of a composite device: its parent is then the device,
    // and only the parent of that is the hub.
    return isHub (queries.parentOf (parent));
}

bool installDriverForAll (std::uint16_t vid, std::span<const std::uint16_t> pids, std::string* advice,
                          std::string_view place)
{
    for (int failedScans = 0;;)
    {
        bool alreadyDrivable = false;
        bool failedForGood = false;

        for (const auto& device : listDevices())
        {
            if (device.vid != vid || ! contains (pids, device.pid) || ! sitsAt (device, place))
                continue;

            if (isWinUsb (device))
            {
                vl::log::logger().info ("DFU device (PID:{:04X}) {}", device.pid,
                                        driver::wording.alreadyDrivable);
                alreadyDrivable = true;
                continue;
            }

            // Declined rights and the like stay as they are: the user is asked once, and no other device
            // of the scan is tried; one that can already be opened still counts.
            if (failedForGood)
                continue;

            vl::log::logger().info ("DFU device found (VID:{:04X} PID:{:04X}, retry {}), installing {}...",
                                    device.vid, device.pid, failedScans, driver::wording.installing);

            const auto outcome = driver::install (device, advice);

            if (outcome == driver::Outcome::installed)
            {
                vl::log::logger().info ("{} installed successfully for PID:{:04X}",
                                        driver::wording.whatIsInstalled, device.pid);
                return true;
            }

            vl::log::logger().error ("{} installation failed for PID:{:04X}", driver::wording.whatIsInstalled,
                                     device.pid);
            failedForGood = outcome == driver::Outcome::failedForGood;
        }

        if (alreadyDrivable)
        {
            vl::log::logger().info ("All matching DFU devices {}", driver::wording.allAlreadyDrivable);
            return true;
        }

        if (failedForGood)
            return false;

        ++failedScans;
        vl::log::logger().info ("No DFU device needing driver found, retry {}/{}", failedScans, driverScans);
        vl::clock::sleepFor (driverScanPause);

        if (failedScans == driverScans)
        {
            vl::log::logger().error ("No DFU device (VID:{:04X}) found needing driver after {} retries", vid,
                                     driverScans);
            return false;
        }
    }
}

std::vector<ProductConfig::UsbId> allTovikAudioIds()
{
    std::vector<ProductConfig::UsbId> ids;

    for (const auto* record : { &product::tovikStage(), &product::tovikDuo(), &product::tovikRim() })
    {
        const auto own = record->parseUsbAudioIds();
        ids.insert (ids.end(), own.begin(), own.end());
    }

    // Moves the maker's ids to the front and keeps the order within both groups, so Stage still
    // comes before Duo and Duo before Rim. With M for the maker and C for another vendor, C1 M1 C2
    // M2 becomes M1 M2 C1 C2. An unstable partition could change which model's id is tried first.
    std::stable_partition (ids.begin(), ids.end(),
                           [] (const auto& id) { return id.vid == ProductConfig::makerVendorId; });
    return ids;
}
} // namespace usb
