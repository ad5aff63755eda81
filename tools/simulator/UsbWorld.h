#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace sim
{
/** A simulated USB world for the real libudev and serial code: umockdev's fake /sys and /dev, which the
    process sees through umockdev's preload (the tests that use it run with LD_PRELOAD set). One world per
    process at a time. Device paths are given as libudev reports them ("/devices/..."). */
class UsbWorld
{
public:
    /** A host controller with its root hub and nothing attached. */
    UsbWorld();
    ~UsbWorld();

    UsbWorld (const UsbWorld&) = delete;
    UsbWorld& operator= (const UsbWorld&) = delete;

    /** What a board put into the world. Port names are device nodes as a serial library lists them. */
    struct Board
    {
        std::string hub; // the board's internal hub, or the root hub for a board without one
        std::vector<std::string> devices;
        std::string controlPort; // "/dev/ttyACM0"; empty when the board has none
        std::string espPort;     // the wireless module's port; empty when the board has none
        std::string dfuNode;     // the DFU-mode device's node; empty when the board is not in DFU mode
    };

    // Whole boards, on a port of the root hub.
    Board sentrox30 (int rootPort = 1);
    Board sentrox60 (int rootPort = 1);
    /** A running Sentrox board: Bluetooth audio, the control port and the wireless module behind one hub;
        a controlPid of 0 leaves the control port out. */
    Board sentrox (int rootPort, std::uint16_t btAudioPid, std::uint16_t controlPid);
    /** A running Tovik board: a USB audio function of this identity and the wireless module behind a hub. */
    Board tovik (int rootPort, std::uint16_t audioVid, std::uint16_t audioPid);
    Board tovikStage (int rootPort = 1) { return tovik (rootPort, 0x0D8C, 0x0033); } // C-Media audio
    Board tovikDuo (int rootPort = 1) { return tovik (rootPort, 0x7B3E, 0x0231); }
    Board tovikRim (int rootPort = 1) { return tovik (rootPort, 0x7B3E, 0x0251); }
    /** A board in DFU mode: only its DFU device, drivable by this process or not. */
    Board dfuMode (int rootPort, std::uint16_t pid, bool drivable);

    // Pieces, each at a port of a parent device; each gives the new device's path.
    std::string rootHub() const;
    std::string addHub (const std::string& parent, int port);
    /** A composite audio device: audio control and two streams in one association, and a HID interface. */
    std::string addAudio (const std::string& parent, int port, std::uint16_t vid, std::uint16_t pid);
    /** A CDC device of class 02 (one function) with its tty; the port name goes to portName. */
    std::string addControlPort (const std::string& parent, int port, std::uint16_t pid,
                                std::string& portName);
    /** The wireless module 303a:1001: composite class EF, serial in one association, JTAG beside it. */
    std::string addEspModule (const std::string& parent, int port, std::string& portName);
    /** A DFU-mode device; without a drivable node it has a node name but no node this process can open. */
    std::string addDfuDevice (const std::string& parent, int port, std::uint16_t pid, bool drivable,
                              std::string& node);

    /** A serial port built into the computer (ttyS0, not on USB); gives its port name. */
    std::string addBuiltInSerialPort();

    /** Takes a device and everything below it out of the world, with the links it leaves behind. */
    void remove (const std::string& devpath);

    /** As a pulled cable takes them: a device and everything below it, each with its device node, so that
        a tool holding a port's name finds it gone. */
    void pullOut (const std::string& devpath);

    /** The file inside the world that stands for a device node such as "/dev/bus/usb/001/005". */
    std::filesystem::path nodeFile (const std::string& node) const;

    /** The device's end of a simulated serial port (a PTY), to answer on. */
    int deviceEnd (const std::string& portName) const;

    UMockdevTestbed* testbed() const noexcept { return bed; }

private:
    struct Interface
    {
        int cls = 0, subclass = 0, protocol = 0;
        std::optional<std::string> driver;
    };

    struct Association
    {
        int first = 0, count = 0, cls = 0;
    };

    std::string addDevice (const std::string& parent, int port, std::uint16_t vid, std::uint16_t pid,
                           int deviceClass, const std::vector<Interface>& interfaces,
                           const std::vector<Association>& associations, bool withNode, std::string* node,
                           const std::vector<std::uint8_t>* rawDescriptors = nullptr);
    std::string addTty (const std::string& interfacePath);
    void setProduct (const std::string& devpath, const char* manufacturer, const char* product);
    void add (const std::string& description);
    void dropDanglingLinks();

    UMockdevTestbed* bed = nullptr;
    int nextDeviceNumber = 2;
    int nextTty = 0;
};
} // namespace sim
