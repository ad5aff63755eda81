#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace sim
{
/** A boot loader in DFU mode with ST's DfuSe extensions, behind a device node of a umockdev world: it
    answers the usbdevfs requests that libusb makes of the node, so that an unmodified dfu-util lists and
    writes it. What is written lands in a flash image file. The requests are answered on umockdev's own
    thread; everything here may be called from any other. */
class DfuseDevice
{
public:
    /** Where the boot loader's one memory begins, how large it is, and the block size it takes. */
    static constexpr std::uint32_t flashAddress = 0x90000000;
    static constexpr std::uint32_t flashSize = 4 * 1024 * 1024;
    static constexpr std::uint16_t transferSize = 2048;

    /** What goes wrong, at the data block `Settings::faultBlock` (counted from 1) of every download that
        claims the interface anew. */
    enum class Fault
    {
        none,
        writeError,   // the block's status is errWRITE, the device in dfuERROR
        verifyError,  // the block's status is errVERIFY
        eraseError,   // the mass erase fails with errERASE
        addressError, // the address pointer is refused with errADDRESS
        stall,        // the block's download request stalls
        gone,         // the device is gone from the bus as the block arrives
        neverLeaves,  // the leave request is acknowledged, but the device stays in DFU mode
    };

    struct Settings
    {
        std::uint16_t vendorId = 0x7B3E;
        std::uint16_t productId = 0;
        std::filesystem::path flashFile;
        std::uint32_t pollTimeoutMs = 0; // bwPollTimeout of every busy status
        Fault fault = Fault::none;
        int faultBlock = 3;
    };

    /** The raw descriptors as the device's sysfs "descriptors" attribute holds them: the device descriptor,
        then its one configuration with the DFU interface and its functional descriptor. */
    static std::vector<std::uint8_t> descriptors (std::uint16_t vendorId, std::uint16_t productId);

    /** Answers on the node ("/dev/bus/usb/001/005") of a device added with the descriptors above; the node
        itself may come later (a node this process can open is the world's access rule). The flash image
        file is created full of 0xFF if it is not there. `gone` runs on umockdev's thread when the device
        leaves the bus (Fault::gone) and `left` when it leaves DFU mode; both are for the world to act on. */
    DfuseDevice (UMockdevTestbed* testbed, std::string node, Settings settings,
                 std::function<void()> gone = {}, std::function<void()> left = {});
    ~DfuseDevice();

    DfuseDevice (const DfuseDevice&) = delete;
    DfuseDevice& operator= (const DfuseDevice&) = delete;

    /** The DFU requests received so far, each as "NAME" or "NAME arguments", in order. */
    std::vector<std::string> requests() const;

private:
    class Boot;

    UMockdevTestbed* bed;
    const std::string node;
    UMockdevIoctlBase* handler = nullptr;
    Boot* boot; // owned by the handler's closure
};
} // namespace sim
