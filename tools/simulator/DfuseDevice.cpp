/*
 * Plays a DfuSe boot loader behind umockdev's ioctl handler, with a file as its flash, so that a
 * USB tool in the test bed can flash it like real hardware. Each ioctl is answered under one lock.
 * A submitted control URB is decoded, run at once as a descriptor or DFU request, and queued until
 * the client reaps it. A download is only stored when it arrives; the next GETSTATUS carries it
 * out and moves the state on, so the client must poll between downloads. The configured fault
 * breaks this path at a chosen data block or step, and the requests received are kept as text.
 */
#include "DfuseDevice.h"

#include <fmt/format.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <mutex>
#include <sys/ioctl.h> // before the usbdevfs header, which needs its macros
#include <sys/stat.h>
#include <unistd.h>

namespace sim
{
namespace
{
// The DFU class requests and the states and statuses of DFU 1.1.
enum Request : std::uint8_t
{
    detach = 0,
    dnload = 1,
    upload = 2,
    getStatus = 3,
    clrStatus = 4,
    getState = 5,
    abort = 6,
};

// A download that succeeds goes from 2 or 5 to 3 when it arrives, to 4 at the first GETSTATUS,
// which does the work, and to 5 at the second. A leave goes to 6 instead, then to 7. Once in 10,
// only CLRSTATUS leads out.
enum State : std::uint8_t
{
    dfuIdle = 2,
    dfuDnloadSync = 3,
    dfuDnbusy = 4,
    dfuDnloadIdle = 5,
    dfuManifestSync = 6,
    dfuManifest = 7,
    dfuError = 10,
};

// Sent as the first byte of the GETSTATUS answer. It stays set with dfuError until CLRSTATUS puts
// it back to ok.
enum Status : std::uint8_t
{
    ok = 0,
    errWrite = 3,
    errErase = 4,
    errVerify = 7,
    errAddress = 8,
    errStalledPkt = 15,
};

// DfuSe commands, the first byte of a download to block 0.
constexpr std::uint8_t setAddressCommand = 0x21;
// Alone it erases the whole flash; followed by a four-byte address it erases the one page that
// holds the address.
constexpr std::uint8_t eraseCommand = 0x41;
// Listed and accepted, but it changes nothing in the flash or the address pointer.
constexpr std::uint8_t readUnprotectCommand = 0x92;

constexpr std::uint32_t pageSize = 64 * 1024;
// The layout string gives the flash as a whole number of pages, so a remainder would be missing
// from what the client is told.
static_assert (DfuseDevice::flashSize % pageSize == 0);

// These three are string descriptors 1 to 3, in the order in which the device descriptor refers to
// them; the layout below is string 4, which the interface descriptor names.
constexpr const char* manufacturer = "Vantorel";
constexpr const char* product = "DFU Boot Loader";
constexpr const char* serialNumber = "205E3A8E5748";
// The memory layout as DfuSe names it: 64 erasable, readable and writable pages of 64 KiB.
const std::string layout = fmt::format ("@External Flash  /0x{:08X}/{}*{:03d}Kg", DfuseDevice::flashAddress,
                                        DfuseDevice::flashSize / pageSize, pageSize / 1024);

// USB fields go low byte first: 0x011A is appended as 1A 01.
void putLe16 (std::vector<std::uint8_t>& bytes, unsigned value)
{
    bytes.push_back (static_cast<std::uint8_t> (value & 0xFF));
    bytes.push_back (static_cast<std::uint8_t> ((value >> 8) & 0xFF));
}

// Needs four readable bytes. They are widened before the shift, so a top byte of 0x80 or more does
// not run into a sign bit: 00 00 01 90 gives 0x90010000.
std::uint32_t le32 (const std::uint8_t* bytes)
{
    return std::uint32_t (bytes[0]) | std::uint32_t (bytes[1]) << 8 | std::uint32_t (bytes[2]) << 16 |
           std::uint32_t (bytes[3]) << 24;
}

// Length, type 3, then one UTF-16 unit for each character. The length has to fit its single byte,
// so the text may have at most 126 characters; the serial number's 12 give 2 + 24 = 26.
std::vector<std::uint8_t> stringDescriptor (const std::string& text)
{
    std::vector<std::uint8_t> bytes { static_cast<std::uint8_t> (2 + 2 * text.size()), 0x03 };

    for (const auto c : text)
        putLe16 (bytes, static_cast<unsigned char> (c));

    return bytes;
}

// Serves the request record only; the client gets the number itself.
const char* statusName (std::uint8_t status)
{
    switch (status)
    {
        case errWrite: return "errWRITE";
        case errErase: return "errERASE";
        case errVerify: return "errVERIFY";
        case errAddress: return "errADDRESS";
        case errStalledPkt: return "errSTALLEDPKT";
        default: return "OK";
    }
}

/** The part of the request's memory that an answer reads or writes; null, and the request failed as an
    unreadable address, when the client can no longer be read: it was killed while it waited. */
UMockdevIoctlData* resolve (UMockdevIoctlClient* client, UMockdevIoctlData* data, gulong offset, gsize length)
{
    auto* part = umockdev_ioctl_data_resolve (data, offset, length, nullptr);

    if (part == nullptr)
        umockdev_ioctl_client_complete (client, -1, EFAULT);

    return part;
}
} // namespace

// Gives the two descriptors back to back: 18 bytes for the device, then 27 for the configuration
// with its interface and functional descriptors. The control request for descriptors splits the
// result at byte 18, so a change of the first part's length has to be made there too.
std::vector<std::uint8_t> DfuseDevice::descriptors (std::uint16_t vendorId, std::uint16_t productId)
{
    // Device: USB 2.0, class per interface, 64-byte control endpoint, release 2.00, strings 1 to 3.
    std::vector<std::uint8_t> bytes { 18, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 64 };
    putLe16 (bytes, vendorId);
    putLe16 (bytes, productId);
    bytes.insert (bytes.end(), { 0x00, 0x02, 1, 2, 3, 1 });

    // Configuration 1, bus powered; the DFU interface (FE/01/02, named by string 4) in DFU mode; its
    // functional descriptor: can download, manifestation tolerant, will detach; DfuSe's version 1.1a.
    bytes.insert (bytes.end(), { 9, 0x02, 9 + 9 + 9, 0, 1, 1, 0, 0x80, 50 });
    bytes.insert (bytes.end(), { 9, 0x04, 0, 0, 0, 0xFE, 0x01, 0x02, 4 });
    bytes.insert (bytes.end(), { 9, 0x21, 0x0B });
    putLe16 (bytes, 255); // wDetachTimeOut
    putLe16 (bytes, transferSize);
    putLe16 (bytes, 0x011A);
    return bytes;
}

/** The device's state and its answers. GLib owns it with the signal handler and frees it once the last
    answer that had begun has ended, which may be after the device has been put away. */
class DfuseDevice::Boot
{
public:
    Boot (Settings s, std::function<void()> gone, std::function<void()> left);
    ~Boot();

    static int onIoctl (UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    // The closure's destroy notification and the only place where the state is deleted.
    static void release (void* self, GClosure*) { delete static_cast<Boot*> (self); }

    std::vector<std::string> requests() const;
    /** From now on the device answers like one off the bus, and calls back no more. */
    void close();

private:
    bool handle (UMockdevIoctlClient* client);
    void submit (UMockdevIoctlClient* client, UMockdevIoctlData* urb);
    /** Runs one control transfer; its answer goes into `data` (IN) and the result is the URB's status. */
    int control (const std::uint8_t* setup, std::uint8_t* data, int& length);
    // The result is 0 or a negative errno for the URB. On entry `length` is the room in `data`, or
    // the bytes sent; on return it is the number of bytes transferred.
    int dfuRequest (std::uint8_t request, std::uint16_t value, std::uint8_t* data, int& length);
    int download (std::uint16_t block, const std::uint8_t* data, int length);
    void completeDownload();
    void writeFlash (std::uint32_t address, const std::uint8_t* data, std::size_t length);
    void eraseFlash();
    void note (std::string request);

    const Settings settings;
    const std::function<void()> onGone;
    const std::function<void()> onLeft;

    mutable std::mutex lock;                  // guards everything below; the handler's thread and the readers
    std::vector<UMockdevIoctlData*> reapable; // completed URBs, each with a reference held
    // In order of arrival, refused requests included; a download that fails when it is carried out
    // adds a line such as "-> errWRITE" after its GETSTATUS.
    std::vector<std::string> received;
    std::uint8_t state = 2;  // dfuIDLE
    std::uint8_t status = 0; // OK
    // The flash address that block 2 is written to. Only a set-address command moves it; writing,
    // ABORT and a new claim of the interface leave it where it is.
    std::uint32_t addressPointer = flashAddress;
    std::vector<std::uint8_t> pending; // the last download, acted on at the next GETSTATUS
    std::uint16_t pendingBlock = 0;
    bool pendingLeave = false;
    // Downloads to block 2 and above since the interface was last claimed, the current one
    // included. The fault block is compared with this count, so it is counted from 1 and does not
    // depend on the block numbers, which a client may start again after each new address.
    int dataBlocks = 0;
    // Set by the fault that takes the device off the bus and not cleared again, so a new claim
    // does not bring the device back.
    bool isGone = false;
    bool isClosed = false;
    int flashFd = -1;
};

// The handler is connected before it is attached to the node, so the first ioctl already finds its
// answer. From the connection on `boot` is a borrowed pointer, valid until the destructor
// disconnects the signal.
DfuseDevice::DfuseDevice (UMockdevTestbed* testbed, std::string nodeName, Settings settings,
                          std::function<void()> gone, std::function<void()> left)
    : bed (testbed), node (std::move (nodeName)),
      boot (new Boot (std::move (settings), std::move (gone), std::move (left)))
{
    handler = umockdev_ioctl_base_new();
    // The closure owns the state: a request being answered on umockdev's thread as the device is put
    // away keeps it until its answer is done.
    g_signal_connect_data (handler, "handle-ioctl", G_CALLBACK (&Boot::onIoctl), boot, &Boot::release,
                           GConnectFlags {});

    GError* error = nullptr;
    if (! umockdev_testbed_attach_ioctl (bed, node.c_str(), handler, &error))
    {
        std::fprintf (stderr, "DFU device: umockdev refused the handler for %s: %s\n", node.c_str(),
                      error != nullptr ? error->message : "?");
        std::abort();
    }
}

// The order matters. Closing waits on the lock for an answer in progress, so no callback runs
// afterwards. Detaching then stops new requests from coming in, and disconnecting drops the
// closure and with it the state, at once or when a running answer returns. `boot` must not be
// touched after that.
DfuseDevice::~DfuseDevice()
{
    boot->close();
    umockdev_testbed_detach_ioctl (bed, node.c_str(), nullptr);
    g_signal_handlers_disconnect_by_data (handler, boot);
    g_object_unref (handler);
}

std::vector<std::string> DfuseDevice::requests() const
{
    return boot->requests();
}

DfuseDevice::Boot::Boot (Settings s, std::function<void()> gone, std::function<void()> left)
    : settings (std::move (s)), onGone (std::move (gone)), onLeft (std::move (left))
{
    // Asked before the file is opened, as O_CREAT makes it exist. An image that is already there
    // keeps its contents, so a device can be put away and set up again with the firmware it held.
    const bool fresh = ! std::filesystem::exists (settings.flashFile);
    flashFd = ::open (settings.flashFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    if (flashFd < 0)
    {
        std::fprintf (stderr, "DFU device: cannot open its flash image %s: %s\n", settings.flashFile.c_str(),
                      std::strerror (errno));
        std::abort();
    }

    // A new image starts as erased flash, 0xFF in every byte.
    if (fresh)
        eraseFlash();
}

DfuseDevice::Boot::~Boot()
{
    const std::lock_guard guard (lock);

    // URBs that were completed but not reaped still hold the reference that submit took.
    for (auto* urb : reapable)
        g_object_unref (urb);

    ::close (flashFd);
}

std::vector<std::string> DfuseDevice::Boot::requests() const
{
    // The copy is made under the lock, so the caller can go through it while further requests come
    // in.
    const std::lock_guard guard (lock);
    return received;
}

void DfuseDevice::Boot::close()
{
    const std::lock_guard guard (lock);
    isClosed = true;
}

int DfuseDevice::Boot::onIoctl (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    return static_cast<Boot*> (self)->handle (client) ? TRUE : FALSE;
}

// Every path completes the client exactly once, in the helpers where they fail, and returns true
// so that nothing else answers the request. The lock is held throughout, also while the callbacks
// run: they must not call requests() or destroy the device, as both take the same lock.
bool DfuseDevice::Boot::handle (UMockdevIoctlClient* client)
{
    const auto request = umockdev_ioctl_client_get_request (client);
    auto* arg = umockdev_ioctl_client_get_arg (client);
    const std::lock_guard guard (lock);

    // A device off the bus answers nothing more, as usbdevfs does.
    if (isGone || isClosed)
    {
        umockdev_ioctl_client_complete (client, -1, ENODEV);
        return true;
    }

    switch (request)
    {
        case USBDEVFS_GET_CAPABILITIES:
        {
            auto* caps = resolve (client, arg, 0, sizeof (std::uint32_t));

            if (caps == nullptr)
                return true;

            // The capability to reap after a disconnect is not offered, in keeping with the ENODEV
            // that a reap meets once the device is gone.
            const std::uint32_t value =
                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            std::memcpy (caps->data, &value, sizeof value);
            umockdev_ioctl_client_complete (client, 0, 0);
            return true;
        }

        case USBDEVFS_CLAIMINTERFACE:
            // A fault is the device's own: each run of a tool meets it at the same block again.
            dataBlocks = 0;
            umockdev_ioctl_client_complete (client, 0, 0);
            return true;

        // Accepted without effect. Even a reset keeps the DFU state, the status and the count of
        // data blocks; an error is left through CLRSTATUS.
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESET:
        case USBDEVFS_DISCONNECT_CLAIM: umockdev_ioctl_client_complete (client, 0, 0); return true;

        case USBDEVFS_IOCTL:
        case USBDEVFS_GETDRIVER:
            // No kernel driver is bound to the interface.
            umockdev_ioctl_client_complete (client, -1, ENODATA);
            return true;

        case USBDEVFS_SUBMITURB:
        {
            if (auto* urb = resolve (client, arg, 0, sizeof (usbdevfs_urb)))
                submit (client, urb);

            return true;
        }

        case USBDEVFS_REAPURBNDELAY:
        case USBDEVFS_REAPURB:
        {
            // A transfer is finished before its submit returns, so with an empty queue there is
            // nothing to wait for, and the blocking form answers like the other one.
            if (reapable.empty())
            {
                umockdev_ioctl_client_complete (client, -1, EAGAIN);
                return true;
            }

            // Resolved before the URB leaves the queue, so a failure here does not lose it.
            auto* slot = resolve (client, arg, 0, sizeof (void*));

            if (slot == nullptr)
                return true;

            auto* urb = reapable.front();
            reapable.erase (reapable.begin());
            // The client gets back the address of its own URB, which is how it recognises the
            // transfer. URBs come back in the order they were submitted.
            umockdev_ioctl_data_set_ptr (slot, 0, urb);
            umockdev_ioctl_client_complete (client, 0, 0);
            g_object_unref (urb);
            return true;
        }

        case USBDEVFS_DISCARDURB:
            // Every transfer completes at once, so none is left to discard.
            umockdev_ioctl_client_complete (client, -1, EINVAL);
            return true;

        default:
            std::fprintf (stderr, "DFU device: unexpected usbdevfs request 0x%lx\n", request);
            umockdev_ioctl_client_complete (client, -1, ENOTTY);
            return true;
    }
}

// Runs the transfer inside the submit and queues the URB for the reap. A stall is not a failed
// submit: the ioctl succeeds and the client finds -EPIPE in the URB's status. Only a malformed
// URB, unreadable memory or a device that has gone fails the ioctl itself.
void DfuseDevice::Boot::submit (UMockdevIoctlClient* client, UMockdevIoctlData* urbData)
{
    usbdevfs_urb urb;
    std::memcpy (&urb, urbData->data, sizeof urb);

    // The buffer of a control URB begins with the 8-byte setup packet, which the code below reads
    // without a further check.
    if (urb.type != USBDEVFS_URB_TYPE_CONTROL || urb.endpoint != 0 || urb.buffer_length < 8)
    {
        umockdev_ioctl_client_complete (client, -1, EINVAL);
        return;
    }

    // The buffer is separate memory behind a pointer in the URB, so it has to be resolved on its
    // own.
    auto* buffer =
        resolve (client, urbData, offsetof (usbdevfs_urb, buffer), static_cast<gsize> (urb.buffer_length));

    if (buffer == nullptr)
        return;

    // The setup packet is not counted: a buffer of 26 bytes leaves 18 for data, enough for the
    // device descriptor.
    int length = urb.buffer_length - 8;
    const auto result = control (buffer->data, buffer->data + 8, length);

    // The request just run may have taken the device off the bus. The URB is then not queued, as
    // no reap would be answered.
    if (isGone)
    {
        umockdev_ioctl_client_complete (client, -1, ENODEV);
        return;
    }

    urb.status = result;
    urb.actual_length = result == 0 ? length : 0;
    // Only the two result fields go back; the rest of the client's URB stays as it was.
    std::memcpy (urbData->data + offsetof (usbdevfs_urb, status), &urb.status, sizeof urb.status);
    std::memcpy (urbData->data + offsetof (usbdevfs_urb, actual_length), &urb.actual_length,
                 sizeof urb.actual_length);

    // The extra reference keeps the URB's data alive after this ioctl ends; the reap or the
    // destructor gives it up.
    reapable.push_back (static_cast<UMockdevIoctlData*> (g_object_ref (urbData)));
    umockdev_ioctl_client_complete (client, 0, 0);
}

int DfuseDevice::Boot::control (const std::uint8_t* setup, std::uint8_t* data, int& length)
{
    const auto requestType = setup[0];
    const auto request = setup[1];
    // Setup fields are low byte first. For a descriptor the high byte is the type and the low byte
    // the index, so 04 03 gives 0x0304, string 4; for a download the value is the block number.
    const auto value = static_cast<std::uint16_t> (setup[2] | setup[3] << 8);
    const auto wanted = static_cast<std::uint16_t> (setup[6] | setup[7] << 8);
    // Neither the client's buffer nor the length in the setup packet may be exceeded, so the
    // smaller one counts.
    length = std::min<int> (length, wanted);

    // Standard requests to the device: its descriptors.
    if (requestType == 0x80 && request == 0x06)
    {
        std::vector<std::uint8_t> answer;
        const auto all = descriptors (settings.vendorId, settings.productId);
        const auto index = value & 0xFF;

        switch (value >> 8)
        {
            case 0x01: answer.assign (all.begin(), all.begin() + 18); break;
            case 0x02: answer.assign (all.begin() + 18, all.end()); break;
            case 0x03:
                if (index == 0)
                    answer = { 4, 0x03, 0x09, 0x04 }; // US English
                else if (index <= 4)
                    answer = stringDescriptor (index == 1   ? manufacturer
                                               : index == 2 ? product
                                               : index == 3 ? serialNumber
                                                            : layout);
                break;
            default: break;
        }

        // An unknown descriptor type or a string index above 4 leaves the answer empty and stalls
        // the request.
        if (answer.empty())
            return -EPIPE;

        // A shorter request gets the beginning: 9 bytes asked of the 27-byte configuration give
        // its first descriptor, with the total length in it.
        length = std::min<int> (length, static_cast<int> (answer.size()));
        std::memcpy (data, answer.data(), static_cast<std::size_t> (length));
        return 0;
    }

    // Class requests to the DFU interface.
    if ((requestType == 0x21 || requestType == 0xA1) && setup[4] == 0)
        return dfuRequest (request, value, data, length);

    return -EPIPE;
}

// Every known request is noted before it is judged, so the record shows refused ones as well.
// GETSTATUS is more than a query here: it carries out the stored download and moves the state on.
int DfuseDevice::Boot::dfuRequest (std::uint8_t request, std::uint16_t value, std::uint8_t* data, int& length)
{
    switch (request)
    {
        case dnload: return download (value, data, length);

        case getStatus:
        {
            note ("GETSTATUS");

            // The work is done within this call, yet the answer says dfuDnbusy, or dfuError if it
            // failed. The next GETSTATUS then reports dfuDnloadIdle, so a client has to poll at
            // least twice for each download.
            if (state == dfuDnloadSync)
            {
                completeDownload();
            }
            else if (state == dfuDnbusy)
            {
                state = dfuDnloadIdle;
            }
            else if (state == dfuManifestSync)
            {
                // The leave: the boot loader starts the firmware it holds, unless it will not.
                if (settings.fault == Fault::neverLeaves)
                {
                    // The device claims to be ready for more downloads, and the callback for a
                    // started firmware is not called.
                    state = dfuDnloadIdle;
                }
                else
                {
                    // No later GETSTATUS moves on from here, so the callback runs once for each
                    // leave.
                    state = dfuManifest;

                    if (onLeft)
                        onLeft();
                }
            }

            // Status, the poll timeout in three bytes with the low one first, the state after the
            // step above, and string index 0. A timeout of 300 ms goes out as 2C 01 00.
            const std::uint8_t answer[6] = { status,
                                             static_cast<std::uint8_t> (settings.pollTimeoutMs & 0xFF),
                                             static_cast<std::uint8_t> ((settings.pollTimeoutMs >> 8) & 0xFF),
                                             static_cast<std::uint8_t> ((settings.pollTimeoutMs >> 16) &
                                                                        0xFF),
                                             state,
                                             0 };
            length = std::min<int> (length, 6);
            std::memcpy (data, answer, static_cast<std::size_t> (length));
            return 0;
        }

        case getState:
            note ("GETSTATE");
            length = std::min (length, 1);
            data[0] = state;
            return 0;

        case clrStatus:
            note ("CLRSTATUS");
            if (state == dfuError)
            {
                state = dfuIdle;
                status = ok;
            }
            length = 0;
            return 0;

        case abort:
            note ("ABORT");
            if (state == dfuError)
                return -EPIPE;
            // A download stored but not yet carried out is dropped by this, as it is acted on only
            // from dfuDnloadSync.
            state = dfuIdle;
            length = 0;
            return 0;

        case detach:
            note ("DETACH");
            length = 0;
            return 0;

        case upload:
            note ("UPLOAD");
            // DfuSe's block 0 lists the commands; reading the memory back is not offered.
            if (value == 0 && (state == dfuIdle || state == dfuDnloadIdle))
            {
                const std::uint8_t commands[] = { 0x00, setAddressCommand, eraseCommand,
                                                  readUnprotectCommand };
                length = std::min<int> (length, static_cast<int> (sizeof commands));
                std::memcpy (data, commands, static_cast<std::size_t> (length));
                return 0;
            }
            state = dfuError;
            return -EPIPE;

        default: return -EPIPE;
    }
}

// Checks a download and stores it; the flash is not touched yet. Block 0 carries a command, blocks
// from 2 on carry data, and an empty download is the leave. The stall and gone faults strike here,
// while the other block faults wait for completeDownload.
int DfuseDevice::Boot::download (std::uint16_t block, const std::uint8_t* data, int length)
{
    // Counted before any check, so a refused download counts too, and so does a leave sent to
    // block 2 or above.
    if (block >= 2)
        ++dataBlocks;

    // Only a command of five bytes has an address to show: 21 00 00 01 90 is noted as "DNLOAD
    // command 0x21 0x90010000".
    note (length == 0 ? "DNLOAD leave"
          : block == 0 && length > 0
              ? fmt::format ("DNLOAD command 0x{:02x}{}", data[0],
                             length == 5 ? fmt::format (" 0x{:08x}", le32 (data + 1)) : std::string())
              : fmt::format ("DNLOAD block {} of {} bytes", block, length));

    // A download sent before GETSTATUS has reported the last one finished is refused, and the
    // client must send CLRSTATUS before it can go on.
    if (state != dfuIdle && state != dfuDnloadIdle)
    {
        state = dfuError;
        status = errStalledPkt;
        return -EPIPE;
    }

    const bool faultHere = block >= 2 && dataBlocks == settings.faultBlock;

    if (faultHere && settings.fault == Fault::gone)
    {
        // Set before the callback and the return, so submit turns this very request into ENODEV.
        isGone = true;
        std::fprintf (stderr, "DFU device: gone from the bus at data block %d\n", dataBlocks);

        if (onGone)
            onGone();

        return -ENODEV;
    }

    if (faultHere && settings.fault == Fault::stall)
    {
        state = dfuError;
        status = errStalledPkt;
        return -EPIPE;
    }

    // Copied, because the buffer belongs to a request that will have ended by the time the next
    // GETSTATUS acts on it.
    pending.assign (data, data + length);
    pendingBlock = block;
    pendingLeave = length == 0;
    state = pendingLeave ? dfuManifestSync : dfuDnloadSync;
    return 0;
}

// Carries out the stored download, called from GETSTATUS with the lock held. A failure leaves the
// flash and the address pointer unchanged and is reported in the answer to that same GETSTATUS.
void DfuseDevice::Boot::completeDownload()
{
    const auto fail = [this] (std::uint8_t why)
    {
        state = dfuError;
        status = why;
        note (fmt::format ("-> {}", statusName (why)));
    };

    // Set first, so that a failure below can replace it with dfuError.
    state = dfuDnbusy;

    if (pendingBlock == 0)
    {
        if (pending.size() == 1 && pending[0] == eraseCommand)
        {
            if (settings.fault == Fault::eraseError)
                return fail (errErase);

            eraseFlash();
        }
        else if (pending.size() == 5 && (pending[0] == setAddressCommand || pending[0] == eraseCommand))
        {
            const auto address = le32 (pending.data() + 1);

            // The end is exclusive: the address just past the last byte is refused.
            if (address < flashAddress || address >= flashAddress + flashSize)
                return fail (errAddress);

            // No data block has arrived for this address yet, hence the 1: with fault block 3, the
            // address command sent after two data blocks fails.
            if (settings.fault == Fault::addressError && dataBlocks + 1 == settings.faultBlock)
                return fail (errAddress);

            if (pending[0] == setAddressCommand)
            {
                addressPointer = address;
            }
            else
            {
                const std::vector<std::uint8_t> erased (pageSize, 0xFF);
                // Any address within a page erases all of it: 0x90012345 is rounded down to
                // 0x90010000.
                writeFlash (address - address % pageSize, erased.data(), erased.size());
            }
        }
        else if (! (pending.size() == 1 && pending[0] == readUnprotectCommand))
        {
            // Unknown commands and known ones of the wrong length end here, such as a set-address
            // with three bytes.
            return fail (errStalledPkt);
        }

        return;
    }

    // Block 2 lands on the address pointer and each later block one transfer size further; the
    // pointer itself does not move. The sum is made in 64 bits, so a large block number cannot
    // wrap round to an offset inside the flash.
    const auto offset =
        std::uint64_t (addressPointer - flashAddress) + std::uint64_t (pendingBlock - 2) * transferSize;

    // A block may end exactly at the end of the flash, but one byte more refuses all of it.
    if (offset + pending.size() > flashSize)
        return fail (errAddress);

    // Both faults return before the write, so the image keeps what it held at this place.
    if (dataBlocks == settings.faultBlock && settings.fault == Fault::writeError)
        return fail (errWrite);

    if (dataBlocks == settings.faultBlock && settings.fault == Fault::verifyError)
        return fail (errVerify);

    writeFlash (flashAddress + static_cast<std::uint32_t> (offset), pending.data(), pending.size());
}

// Callers have checked the range. The bytes replace what was there, whether or not the page was
// erased before; a failed or short write is printed and does not change the DFU status.
void DfuseDevice::Boot::writeFlash (std::uint32_t address, const std::uint8_t* data, std::size_t size)
{
    const auto offset = static_cast<off_t> (address - flashAddress);

    if (::pwrite (flashFd, data, size, offset) != static_cast<ssize_t> (size))
        std::fprintf (stderr, "DFU device: cannot write its flash image: %s\n", std::strerror (errno));
}

void DfuseDevice::Boot::eraseFlash()
{
    const std::vector<std::uint8_t> erased (flashSize, 0xFF);

    // Gives the file the flash's exact size, cutting or extending an image of another length,
    // before all of it is filled.
    if (::ftruncate (flashFd, flashSize) != 0)
        std::fprintf (stderr, "DFU device: cannot size its flash image: %s\n", std::strerror (errno));

    writeFlash (flashAddress, erased.data(), erased.size());
}

// The caller must hold the lock; this does not take it.
void DfuseDevice::Boot::note (std::string request)
{
    received.push_back (std::move (request));
}
} // namespace sim
