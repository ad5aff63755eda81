/*
 * Builds a fake USB tree by writing device descriptions as text and feeding them to a umockdev
 * testbed. The board functions combine hubs, audio devices, serial ports and DFU devices; the USB
 * pieces go through addDevice, which composes descriptors and sysfs attributes, and then add,
 * which hands the text to umockdev. A parent must be in the world before its children, because
 * each child's path extends the path returned for the parent. Device and ttyACM numbers come from
 * two counters that only go up, so a device attached again gets new ones. Removal works on the
 * same paths and then sweeps up leftover links.
 */
#include "UsbWorld.h"

#include "DfuseDevice.h"

#include <fmt/format.h>
#include <umockdev.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace sim
{
namespace
{
constexpr std::uint16_t makerVid = 0x7B3E;
constexpr std::uint16_t espVid = 0x303A;
constexpr std::uint16_t espPid = 0x1001;
// The last part must stay "usb" plus the bus number: childName cuts the number out of it, and the
// device nodes below are written for bus 001 to match.
constexpr const char* rootHubPath = "/devices/pci0000:00/0000:00:14.0/usb1";

std::string nameOf (const std::string& devpath)
{
    return devpath.substr (devpath.rfind ('/') + 1);
}

/** "1-2" under the root hub usb1, "1-2.3" under the hub 1-2. */
std::string childName (const std::string& parent, int port)
{
    // Only the last path component matters: for ".../usb1" and port 2 it gives "1-2", and for
    // ".../usb1/1-2" and port 3 it gives "1-2.3".
    const auto name = nameOf (parent);

    if (name.starts_with ("usb"))
        return fmt::format ("{}-{}", name.substr (3), port);

    return fmt::format ("{}.{}", name, port);
}

// Ends the process with abort, so no destructors run and callers need no error path after it.
[[noreturn]] void fail (const std::string& why)
{
    std::fprintf (stderr, "USB world: %s\n", why.c_str());
    std::abort();
}

// USB descriptors hold 16-bit fields low byte first: 0x7B3E is appended as "3e7b". Bits above the
// lower 16 are dropped.
void appendLe16 (std::string& hex, int value)
{
    hex += fmt::format ("{:02x}{:02x}", value & 0xFF, (value >> 8) & 0xFF);
}
} // namespace

UsbWorld::UsbWorld() : bed (umockdev_testbed_new())
{
    // Either is a broken set-up, not a condition to carry on from.
    if (! umockdev_in_mock_environment())
        fail ("a USB world needs umockdev's preload (LD_PRELOAD=libumockdev-preload.so.0)");

    // The root hub takes device number 001 on the bus, which is why nextDeviceNumber starts at 2.
    add (fmt::format ("P: {}\nN: bus/usb/001/001\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                      "E: DEVNAME=/dev/bus/usb/001/001\nA: idVendor=1d6b\nA: idProduct=0002\n"
                      "A: bDeviceClass=09\nA: bNumInterfaces= 1\n",
                      rootHubPath));
}

UsbWorld::~UsbWorld()
{
    g_object_unref (bed);
}

std::string UsbWorld::rootHub() const
{
    return rootHubPath;
}

void UsbWorld::add (const std::string& description)
{
    GError* error = nullptr;

    // The whole description is printed with the reason, since one text can hold a device and
    // several interfaces. The GError is not freed because fail does not return.
    if (! umockdev_testbed_add_from_string (bed, description.c_str(), &error))
    {
        fail (fmt::format ("umockdev refused a device: {}\n{}", error != nullptr ? error->message : "?",
                           description));
    }
}

std::string UsbWorld::addDevice (const std::string& parent, int port, std::uint16_t vid, std::uint16_t pid,
                                 int deviceClass, const std::vector<Interface>& interfaces,
                                 const std::vector<Association>& associations, bool withNode,
                                 std::string* node, const std::vector<std::uint8_t>* rawDescriptors)
{
    const auto name = childName (parent, port);
    const auto devpath = parent + "/" + name;
    // The number is used up even when the device gets no node, so the node name, DEVNUM and devnum
    // agree.
    const auto number = nextDeviceNumber++;
    const auto nodeName = fmt::format ("bus/usb/001/{:03d}", number);

    // The raw descriptors: device, one configuration, its associations, then its interfaces.
    std::string config;
    // Eight bytes for each association: first interface, interface count and class, with the rest
    // zero. The first interface is an index into the interfaces list, because the loop below
    // numbers them by position.
    for (const auto& a : associations)
        config += fmt::format ("080b{:02x}{:02x}{:02x}000000", a.first, a.count, a.cls);
    // Nine bytes for each interface, with alternate setting 0 and no endpoints.
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        config += fmt::format ("0904{:02x}0000{:02x}{:02x}{:02x}00", i, interfaces[i].cls,
                               interfaces[i].subclass, interfaces[i].protocol);

    std::string descriptors = fmt::format ("12010002{:02x}000040", deviceClass);
    appendLe16 (descriptors, vid);
    appendLe16 (descriptors, pid);
    // Finishes the 18-byte device descriptor (release, string indexes, one configuration) and
    // already opens the configuration descriptor with its length and type, "0902".
    descriptors += "0001010203010902";
    // The total length counts the 9-byte configuration header and all that follows it. Two hex
    // digits make one byte: two interfaces without an association are 36 digits, so 9 + 18 = 27,
    // written "1b00".
    appendLe16 (descriptors, 9 + static_cast<int> (config.size() / 2));
    descriptors += fmt::format ("{:02x}010080fa", interfaces.size()) + config;

    if (rawDescriptors != nullptr)
    {
        // Given bytes replace the composed descriptors entirely, but the attributes below still
        // come from the parameters, so the caller must keep both in agreement.
        descriptors.clear();
        for (const auto byte : *rawDescriptors)
            descriptors += fmt::format ("{:02x}", byte);
    }

    std::string text = fmt::format ("P: {}\n", devpath);
    // Without the N: line umockdev makes no device node, though DEVNAME still names one.
    if (withNode)
        text += fmt::format ("N: {}\n", nodeName);
    text +=
        fmt::format ("E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/{}\nE: BUSNUM=001\n"
                     "E: DEVNUM={:03d}\nA: idVendor={:04x}\nA: idProduct={:04x}\nA: bDeviceClass={:02x}\n"
                     "A: bNumInterfaces={:2d}\nA: busnum=1\\n\nA: devnum={}\\n\nA: bConfigurationValue=1\\n\n"
                     "A: speed=480\\n\nH: descriptors={}\n",
                     nodeName, number, vid, pid, deviceClass, interfaces.size(), number, descriptors);

    // The blank line before each P: starts a new device in the same text. The path ends in
    // configuration and interface number, such as "1-1.2:1.0", which the callers rebuild to hang a
    // tty below it.
    for (std::size_t i = 0; i < interfaces.size(); ++i)
    {
        text += fmt::format ("\nP: {}/{}:1.{}\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
                             "A: bInterfaceNumber={:02x}\nA: bInterfaceClass={:02x}\n"
                             "A: bInterfaceSubClass={:02x}\nA: bInterfaceProtocol={:02x}\n",
                             devpath, name, i, i, interfaces[i].cls, interfaces[i].subclass,
                             interfaces[i].protocol);

        if (interfaces[i].driver)
            text += fmt::format ("E: DRIVER={0}\nL: driver=../../../../../../bus/usb/drivers/{0}\n",
                                 *interfaces[i].driver);
    }

    add (text);

    // The name is handed out even when no node was made.
    if (node != nullptr)
        *node = "/dev/" + nodeName;

    return devpath;
}

std::string UsbWorld::addTty (const std::string& interfacePath)
{
    const auto tty = nextTty++;
    // The device link climbs from ttyACM0 over tty and the interface to the USB device, then names
    // the interface again, so it leads back to interfacePath.
    add (fmt::format ("P: {0}/tty/ttyACM{1}\nN: ttyACM{1}\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyACM{1}\n"
                      "E: MAJOR=166\nE: MINOR={1}\nL: device=../../../{2}\n",
                      interfacePath, tty, nameOf (interfacePath)));
    return fmt::format ("/dev/ttyACM{}", tty);
}

void UsbWorld::setProduct (const std::string& devpath, const char* manufacturer, const char* product)
{
    // The serial library describes a port by its device's product string.
    umockdev_testbed_set_attribute (bed, ("/sys" + devpath).c_str(), "manufacturer", manufacturer);
    umockdev_testbed_set_attribute (bed, ("/sys" + devpath).c_str(), "product", product);
}

std::string UsbWorld::addBuiltInSerialPort()
{
    // The platform device goes in first, as the tty lies below it. The name is fixed and does not
    // touch the ttyACM counter.
    add ("P: /devices/platform/serial8250\nE: SUBSYSTEM=platform\nE: DRIVER=serial8250\n");
    add ("P: /devices/platform/serial8250/tty/ttyS0\nN: ttyS0\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyS0\n"
         "E: MAJOR=4\nE: MINOR=64\nL: device=../../../serial8250\n");
    return "/dev/ttyS0";
}

std::string UsbWorld::addHub (const std::string& parent, int port)
{
    return addDevice (parent, port, 0x0424, 0x2514, 0x09, { { 0x09, 0, 0, "hub" } }, {}, true, nullptr);
}

std::string UsbWorld::addAudio (const std::string& parent, int port, std::uint16_t vid, std::uint16_t pid)
{
    const Interface control { 0x01, 0x01, 0x20, "snd-usb-audio" };
    const Interface stream { 0x01, 0x02, 0x20, "snd-usb-audio" };
    const Interface hid { 0x03, 0x00, 0x00, "usbhid" };
    // The association covers interfaces 0 to 2, which leaves the HID interface, number 3, on its
    // own.
    return addDevice (parent, port, vid, pid, 0xEF, { control, stream, stream, hid }, { { 0, 3, 0x01 } },
                      true, nullptr);
}

std::string UsbWorld::addControlPort (const std::string& parent, int port, std::uint16_t pid,
                                      std::string& portName)
{
    const auto devpath =
        addDevice (parent, port, makerVid, pid, 0x02,
                   { { 0x02, 0x02, 0x01, "cdc_acm" }, { 0x0A, 0x00, 0x00, "cdc_acm" } }, {}, true, nullptr);
    setProduct (devpath, "Vantorel", "Sentrox Control");
    // The tty hangs below interface 0, so removing the device or its hub takes the port along.
    portName = addTty (devpath + "/" + nameOf (devpath) + ":1.0");
    return devpath;
}

std::string UsbWorld::addEspModule (const std::string& parent, int port, std::string& portName)
{
    const auto devpath = addDevice (parent, port, espVid, espPid, 0xEF,
                                    { { 0x02, 0x02, 0x00, "cdc_acm" },
                                      { 0x0A, 0x00, 0x00, "cdc_acm" },
                                      { 0xFF, 0xFF, 0x01, std::nullopt } },
                                    { { 0, 2, 0x02 } }, true, nullptr);
    setProduct (devpath, "Espressif", "USB JTAG/serial debug unit");
    portName = addTty (devpath + "/" + nameOf (devpath) + ":1.0");
    return devpath;
}

std::string UsbWorld::addDfuDevice (const std::string& parent, int port, std::uint16_t pid, bool drivable,
                                    std::string& node)
{
    // The same vendor and product numbers go into the descriptors and into addDevice, so the raw
    // bytes and the sysfs attributes tell one story.
    const auto descriptors = DfuseDevice::descriptors (makerVid, pid);
    return addDevice (parent, port, makerVid, pid, 0x00, { { 0xFE, 0x01, 0x02, std::nullopt } }, {}, drivable,
                      &node, &descriptors);
}

UsbWorld::Board UsbWorld::sentrox (int rootPort, std::uint16_t btAudioPid, std::uint16_t controlPid)
{
    Board board;
    board.hub = addHub (rootHub(), rootPort);
    board.devices.push_back (addAudio (board.hub, 1, makerVid, btAudioPid));
    // Ports are fixed: the wireless module stays on hub port 3 even without a control port. Its
    // tty number does shift, though: in a fresh world it is ttyACM1 behind a control port and
    // ttyACM0 without one.
    if (controlPid != 0)
        board.devices.push_back (addControlPort (board.hub, 2, controlPid, board.controlPort));
    board.devices.push_back (addEspModule (board.hub, 3, board.espPort));
    return board;
}

UsbWorld::Board UsbWorld::sentrox30 (int rootPort)
{
    return sentrox (rootPort, 0x0503, 0x0507);
}

UsbWorld::Board UsbWorld::sentrox60 (int rootPort)
{
    return sentrox (rootPort, 0x0501, 0x0506);
}

UsbWorld::Board UsbWorld::tovik (int rootPort, std::uint16_t audioVid, std::uint16_t audioPid)
{
    Board board;
    board.hub = addHub (rootHub(), rootPort);
    board.devices.push_back (addAudio (board.hub, 1, audioVid, audioPid));
    board.devices.push_back (addEspModule (board.hub, 2, board.espPort));
    return board;
}

UsbWorld::Board UsbWorld::dfuMode (int rootPort, std::uint16_t pid, bool drivable)
{
    Board board;
    // Here hub is the root hub itself, so take the board out through its devices entry; removing
    // hub would name the whole bus.
    board.hub = rootHub();
    board.devices.push_back (addDfuDevice (rootHub(), rootPort, pid, drivable, board.dfuNode));
    return board;
}

void UsbWorld::remove (const std::string& devpath)
{
    umockdev_testbed_remove_device (bed, ("/sys" + devpath).c_str());
    dropDanglingLinks();
}

void UsbWorld::pullOut (const std::string& devpath)
{
    // umockdev leaves the device nodes of what it removes: they go here, named (relative to /dev) by each
    // device's uevent.
    gchar* rootDir = umockdev_testbed_get_root_dir (bed);
    const std::filesystem::path root (rootDir);
    g_free (rootDir);

    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    // The leading slash is cut off because joining an absolute path would discard root. An error
    // ends the walk quietly with the nodes found so far.
    for (auto it = std::filesystem::recursive_directory_iterator (root / "sys" / devpath.substr (1), error);
         ! error && it != std::filesystem::recursive_directory_iterator(); it.increment (error))
    {
        if (it->path().filename() != "uevent")
            continue;

        std::ifstream uevent (it->path());
        for (std::string line; std::getline (uevent, line);)
            if (line.starts_with ("DEVNAME="))
                nodes.push_back (root / "dev" / line.substr (std::string_view ("DEVNAME=").size()));
    }

    // The names must be collected before this call, since the uevent files vanish with the
    // devices.
    remove (devpath);

    // A node that was never made, as for a DFU device that is not drivable, is simply skipped: the
    // error code is ignored.
    for (const auto& node : nodes)
        std::filesystem::remove (node, error);
}

void UsbWorld::dropDanglingLinks()
{
    // Left behind by a removed device, they would make adding one at the same path fail.
    gchar* rootDir = umockdev_testbed_get_root_dir (bed);
    const std::filesystem::path sys = std::filesystem::path (rootDir) / "sys";
    g_free (rootDir);

    std::error_code error;
    // Goes through the whole sys tree, because links to a removed device can lie outside its own
    // directory. Every dangling link found goes, whichever device it belonged to.
    for (auto it = std::filesystem::recursive_directory_iterator (sys, error);
         ! error && it != std::filesystem::recursive_directory_iterator(); it.increment (error))
    {
        // exists follows the link, so a link whose target is gone counts as missing while the link
        // itself is still there.
        if (it->is_symlink (error) && ! std::filesystem::exists (it->path(), error))
            std::filesystem::remove (it->path(), error);
    }
}

std::filesystem::path UsbWorld::nodeFile (const std::string& node) const
{
    gchar* rootDir = umockdev_testbed_get_root_dir (bed);
    const std::filesystem::path root (rootDir);
    g_free (rootDir);
    // "/dev/ttyACM0" becomes "dev/ttyACM0" before the join; left absolute, it would replace root
    // and point at the real path. Whether the file exists is not checked.
    return root / std::filesystem::path (node).relative_path();
}

int UsbWorld::deviceEnd (const std::string& portName) const
{
    // Takes the port name as addTty returns it, with "/dev/" and without the "/sys" prefix that
    // device paths need.
    return umockdev_testbed_get_dev_fd (bed, portName.c_str());
}
} // namespace sim
