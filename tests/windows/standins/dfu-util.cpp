/*
 * Acts out a dfu-util command line against the files of a simulated world. The arguments are first
 * gathered into a list flag and four texts; then the run either lists the matching devices or
 * downloads an image to one. Both ways go through dfuMatchOf and dfuDevices, so a device is listed
 * and written by the same rules. A step that fails ends the process through errx, so what follows
 * it can rely on its success. The image, the device and the -s options are settled before the
 * flash file is touched, and the board's state changes last.
 */
#include "world/DeviceView.h"
#include "world/WideText.h"
#include "world/WineWorld.h"
#include "world/WorldFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// Stand-in for dfu-util 0.11 on Windows, where libusb reaches a device through WinUSB. It lists the world's
// boot loaders that are present and driven by WinUSB, at the port path libusb forms; a write reads its whole
// image first, then takes only a device that -d and -p both name (the tool's exact path match), and works
// as the tool and the simulator's DfuSe boot loader do together: a mass erase of the whole flash, then the
// image at its address, refused outside the flash layout. The flash is the world's mcu.flash; on ":leave"
// the board restarts, and the world is back to the board running.

namespace
{
// The boot loader's memory as its DfuSe alternate setting names it: 64 pages of 64 KiB at 0x90000000.
constexpr std::uint32_t flashStart = 0x90000000;
// 4 MiB, so the last address of the flash is 0x903FFFFF.
constexpr std::uint32_t flashSize = 64 * 64 * 1024;
// Printed in the list and parsed nowhere here, so it has to be kept in step with flashStart and
// flashSize by hand.
constexpr const char* layoutName = "@External Flash  /0x90000000/64*064Kg";
constexpr int transferSize = 2048;
// Windows numbers a device on the bus as it enumerates it; the world names no number, so one is given.
constexpr int busAddress = 5;
constexpr int usageError = 64, inputError = 66, ioError = 74, softwareError = 70;

// The ids and the serial are cut from the instance identifier; the path comes from the world.
struct Found
{
    std::string instance;
    std::uint16_t vid = 0, pid = 0;
    std::string path;
    std::string serial;
};

// std::exit flushes stdout, so progress lines printed before the error still come out, but
// destructors of the callers' locals do not run.
[[noreturn]] void errx (int code, const std::string& text)
{
    std::fprintf (stderr, "dfu-util: %s\n", text.c_str());
    std::exit (code);
}

void banner()
{
    std::printf ("dfu-util 0.11\n\n"
                 "Copyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\n"
                 "Copyright 2010-2021 Tormod Volden and Stefan Schmidt\n"
                 "This program is Free Software and has ABSOLUTELY NO WARRANTY\n"
                 "Please report bugs to http://sourceforge.net/p/dfu-util/tickets/\n\n");
}

/** dfu-util's reading of one part of -d: '*' any, '-' none, hex digits, else the default. */
long matchValue (const char* text, long fallback)
{
    // A null text stands for a part that is absent, such as the product in "7b3e".
    if (text == nullptr)
        return fallback;
    if (*text == '*')
        return -1;
    // One above the largest 16-bit id: it equals no device, and as it is not negative dfuDevices
    // does compare it.
    if (*text == '-')
        return 0x10000;

    char* end = nullptr;
    // The text may run on past the number, as strtol stops at the ':' or ',': "7b3e:df11" gives
    // 0x7b3e. When no digit is read, as in ":df11", end stays at the start and the default holds.
    const auto value = std::strtol (text, &end, 16);
    return end == text ? fallback : value;
}

// A negative id matches any device, which is also the outcome of an empty -d text.
struct Match
{
    long vendor = -1, product = -1;
};

/** "-d vid:pid,vid_dfu:pid_dfu": the DFU-mode identity, which is all a boot loader is matched by. */
Match dfuMatchOf (const std::string& text)
{
    const auto* str = text.c_str();
    const auto* comma = std::strchr (str, ',');
    Match runtime, dfu;

    // A text that starts with the comma has no first pair, and both its ids stay at any.
    if (comma != str)
    {
        const char* colon = std::strchr (str, ':');

        // A colon behind the comma belongs to the second pair: in "1234,7b3e:df11" the first pair
        // has no product.
        if (colon != nullptr && (comma == nullptr || colon + 1 <= comma))
            ++colon;
        else
            colon = nullptr;

        runtime.vendor = matchValue (str, -1);
        runtime.product = matchValue (colon, -1);
        // Without a comma the single pair is the DFU-mode identity too.
        dfu = runtime;
    }

    if (comma != nullptr)
    {
        const char* colon = std::strchr (comma + 1, ':');
        // Parts missing after the comma fall back to the first pair: "7b3e:0507,:df11" ends as
        // vendor 7b3e, product df11.
        dfu.vendor = matchValue (comma + 1, dfu.vendor);
        dfu.product = matchValue (colon ? colon + 1 : nullptr, dfu.product);
    }

    return dfu;
}

// Reads up to four hex digits, which fit 16 bits; the text must reach at least to the given
// position, or substr throws.
std::uint16_t hexAt (const std::string& text, std::size_t at)
{
    return static_cast<std::uint16_t> (std::strtoul (text.substr (at, 4).c_str(), nullptr, 16));
}

/** The boot loaders libusb can open: present, with a DFU interface, driven by WinUSB. */
std::vector<Found> dfuDevices (const Match& match, const std::string& path)
{
    std::vector<Found> found;

    for (const auto& node : wineworld::presentUsbDevices())
    {
        auto service = node.service;
        // Lowered first, so that the driver name matches in whatever case the world spells it.
        std::transform (service.begin(), service.end(), service.begin(),
                        [] (unsigned char c) { return std::tolower (c); });

        if (service != "winusb" || ! wineworld::isDfuDevice (node.instance))
            continue;

        // The offsets hold for "USB\VID_7B3E&PID_0507\...": the vendor digits start at 8, the
        // product digits at 17. The serial is what follows the last backslash.
        Found device { .instance = node.instance,
                       .vid = hexAt (node.instance, 8),
                       .pid = hexAt (node.instance, 17),
                       .path = wineworld::portPathOf (node.instance),
                       .serial = node.instance.substr (node.instance.rfind ('\\') + 1) };

        if ((match.vendor >= 0 && match.vendor != device.vid) ||
            (match.product >= 0 && match.product != device.pid))
            continue;

        // An empty path means no -p was given. Otherwise the whole text must agree: "1-3" does not
        // take a device at "1-3.2".
        if (! path.empty() && device.path != path)
            continue;

        found.push_back (std::move (device));
    }

    return found;
}

/** dfu-util's bar: drawn again only when its 25 steps move. */
void progress (const char* what, std::uint64_t done, std::uint64_t total)
{
    // Shared by both bars. The erase bar ends at 25, so the download's first 0 differs and is
    // drawn; the loop's own call at 0 is then dropped as a repeat.
    static int last = -1;
    // Keeps an empty image from dividing by zero.
    total = std::max<std::uint64_t> (total, 1);
    // Rounded down: 2048 of 10000 bytes give 5 steps, and 25 is reached only when done equals the
    // total or passes it.
    const auto steps = static_cast<int> (std::min<std::uint64_t> (25, 25 * done / total));

    if (steps == last)
        return;

    last = steps;
    std::printf ("\r%s\t[%-25s] %3d%% %12llu bytes", what, std::string (steps, '=').c_str(),
                 static_cast<int> (100 * done / total), (unsigned long long) done);

    if (steps == 25)
        std::printf ("\n%s done.\n", what);
}

struct DfuseOptions
{
    std::optional<std::uint32_t> address;
    bool leave = false, massErase = false, force = false;
};

/** The -s text as dfu-util reads it: an address (strtoul, any base), then ':'-separated modifiers. */
DfuseOptions dfuseOptionsOf (const std::string& text)
{
    DfuseOptions options;
    std::size_t at = 0;

    // A text such as ":leave" starts with a modifier and leaves the address empty, which download
    // refuses later.
    if (! text.empty() && text[0] != ':')
    {
        const auto end = text.find (':');
        const auto number = text.substr (0, end);
        char* stop = nullptr;
        // Base 0 goes by the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
        const auto value = std::strtoul (number.c_str(), &stop, 0);

        // The number must fill the whole part before the colon; trailing characters are an error.
        if (number.empty() || *stop != '\0')
            errx (usageError, "Invalid dfuse address: " + text);

        options.address = static_cast<std::uint32_t> (value);
        at = end == std::string::npos ? text.size() : end;
    }

    while (at < text.size())
    {
        // Skipping separators here also means that a word is never empty; an empty one would
        // compare equal to "force" below.
        if (text[at] == ':')
        {
            ++at;
            continue;
        }

        // The min turns npos, for the last modifier, into the end of the text.
        const auto end = std::min (text.find (':', at), text.size());
        const auto word = text.substr (at, end - at);

        // The tool takes any beginning of a modifier's name.
        const auto is = [&] (const char* name)
        { return std::strncmp (name, word.c_str(), word.size()) == 0; };

        // The names differ in their first letter, so even "m" is unambiguous. A longer word such
        // as "forced" matches none.
        if (is ("force"))
            options.force = true;
        else if (is ("leave"))
            options.leave = true;
        else if (is ("mass-erase"))
            options.massErase = true;
        else
            errx (usageError, "Invalid dfuse modifier: " + text.substr (at));

        at = end;
    }

    return options;
}

// Overwrites a range of the file and leaves the other bytes as they are; false when opening,
// seeking or writing fails.
bool writeAt (const std::wstring& file, std::uint64_t offset, const char* data, std::size_t size)
{
    std::fstream flash (file.c_str(), std::ios::binary | std::ios::in | std::ios::out);

    // Opening for reading and writing does not create a file, so a missing one is made here; a
    // successful open also clears the failed state.
    if (! flash)
        flash.open (file.c_str(), std::ios::binary | std::ios::out | std::ios::trunc);

    flash.seekp (static_cast<std::streamoff> (offset));
    flash.write (data, static_cast<std::streamsize> (size));
    return static_cast<bool> (flash);
}

// Returns 0 on success only; failures leave through errx.
int download (const std::wstring& folder, const std::string& deviceText, const std::string& path,
              const std::string& dfuse, const std::string& imagePath)
{
    // The whole image first, as the tool loads it before it looks for a device.
    std::ifstream in (wineworld::wide (imagePath).c_str(), std::ios::binary);

    if (! in)
        errx (inputError, "Could not open file " + imagePath + " for reading: No such file or directory");

    const std::vector<char> image ((std::istreambuf_iterator<char> (in)), {});

    // A DFU suffix is 16 bytes long with its signature 8 bytes before the end. The length test
    // also keeps size() - 8 from wrapping.
    if (image.size() < 16)
        std::fprintf (stderr, "dfu-util: Warning: File too short for DFU suffix\n");
    else if (std::memcmp (image.data() + image.size() - 8, "UFD", 3) == 0)
        errx (softwareError, "stand-in: an image with a DFU suffix is not emulated");
    else
        std::fprintf (stderr, "dfu-util: Warning: Invalid DFU suffix signature\n");

    std::fprintf (stderr, "dfu-util: A valid DFU suffix will be required in a future dfu-util release\n");

    const auto devices = dfuDevices (dfuMatchOf (deviceText), path);

    if (devices.empty())
        errx (ioError, "No DFU capable USB device available");

    if (devices.size() > 1)
        errx (ioError,
              "More than one DFU capable USB device found! Try `--list' and specify the serial number "
              "or disconnect all but one device");

    const auto& device = devices.front();
    std::printf ("Opening DFU capable USB device...\n");
    std::printf ("Device ID %04x:%04x\n", device.vid, device.pid);
    std::printf ("Device DFU version 011a\n");
    std::printf ("Claiming USB DFU Interface...\n");
    std::printf ("Setting Alternate Interface #0 ...\n");
    std::printf ("Determining device status...\n");
    std::printf ("DFU state(2) = dfuIDLE, status(0) = No error condition is present\n");
    std::printf ("DFU mode device DFU version 011a\n");
    std::printf ("Device returned transfer size %d\n", transferSize);
    std::printf ("DfuSe interface name: \"External Flash  \"\n");

    // Read only now, so with no device present a malformed -s text is reported as a missing
    // device.
    const auto options = dfuseOptionsOf (dfuse);
    const auto flashFile = wineworld::worldFile (folder, L"mcu.flash");

    // Runs before the address is looked at, so the flash is already erased if the address turns
    // out to be missing.
    if (options.massErase)
    {
        if (! options.force)
            errx (usageError, "The mass erase command can only be used with force");

        std::printf ("Performing mass erase, this can take a moment\n");
        // Fills the whole flash, not just the image's range, so nothing of an earlier, longer
        // image stays behind it.
        const std::vector<char> erased (flashSize, static_cast<char> (0xFF));

        if (! writeAt (flashFile, 0, erased.data(), erased.size()))
            errx (ioError, "MASS_ERASE not correctly executed");
    }

    if (! options.address)
        errx (softwareError, "stand-in: a download without a DfuSe address is not emulated");

    const std::uint64_t start = *options.address;
    // The last byte's own address, in 64 bits so that a start near the top of 32 bits does not
    // wrap: 32 bytes at 0x903FFFF0 end at 0x9040000F, outside the flash.
    const auto last = start + image.size() - 1;
    std::printf ("Downloading element to address = 0x%08llx, size = %zu\n", (unsigned long long) start,
                 image.size());

    // Force turns this test off, and mass erase demands force, so it can refuse only runs that
    // have erased nothing.
    if (! options.force && (start < flashStart || last >= std::uint64_t (flashStart) + flashSize))
        errx (
            usageError, "Last page at 0x" +
                            [&]
                            {
                                char text[16];
                                std::snprintf (text, sizeof (text), "%08llx", (unsigned long long) last);
                                return std::string (text);
                            }() +
                            " is not writeable");

    // Past this line mass erase, and with it force, is set, so only the checks inside the loop
    // keep the image within the flash.
    if (! options.massErase)
        errx (softwareError, "stand-in: a download with page erases is not emulated");

    // Output only: the erase itself was done above.
    progress ("Erase   ", 0, 1);
    progress ("Erase   ", image.size(), image.size());
    progress ("Download", 0, 1);

    // An image of 5000 bytes goes out as blocks of 2048, 2048 and 904.
    for (std::size_t p = 0; p < image.size(); p += transferSize)
    {
        const auto address = start + p;
        const auto chunk = std::min<std::size_t> (transferSize, image.size() - p);
        progress ("Download", p, image.size());

        // The boot loader takes an address pointer only inside its flash, and a block only where it fits.
        if (address < flashStart || address >= std::uint64_t (flashStart) + flashSize)
            errx (ioError, "SET_ADDRESS not correctly executed");

        // A block that crosses the end is refused whole, while the blocks before it stay written:
        // 2048 bytes at 0x903FFC00 would end 1024 bytes too far.
        if (address + chunk > std::uint64_t (flashStart) + flashSize)
        {
            std::printf (" failed!\n");
            std::fprintf (stderr,
                          "DFU state(10) = dfuERROR, status(8) = Cannot program memory due to received "
                          "address that is out of range\n");
            errx (ioError, "Failed to write whole chunk: -1 of " + std::to_string (chunk) + " bytes");
        }

        // File offset 0 is flashStart; the check above rules out a negative offset.
        if (! writeAt (flashFile, address - flashStart, image.data() + p, chunk))
            errx (ioError, "Error during download");
    }

    progress ("Download", image.size(), image.size());
    std::printf ("File downloaded successfully\n");

    if (options.leave)
    {
        std::printf ("Submitting leave request...\n");
        std::printf ("Transitioning to dfuMANIFEST state\n");

        // The boot loader starts the new firmware: the board runs again.
        for (const auto* slug : { "sentrox-30", "sentrox-60" })
        {
            const auto board = wineworld::boardNamed (slug);

            // The device carries no board name, so the product id of its boot loader tells which
            // board to restart.
            if (board && board->dfuPid == device.pid)
                if (const auto error = wineworld::apply (wineworld::State::running, *board); ! error.empty())
                    errx (softwareError, "stand-in: the board did not restart: " + error);
        }
    }

    return 0;
}
} // namespace

int main()
{
    const auto folder = wineworld::startStandIn ("dfu-util.exe");

    if (! folder)
        return 3;

    const auto words = wineworld::arguments();
    bool list = false;
    std::string deviceText, path, dfuse, image;

    // Counted by index because takes moves it on over an option's value.
    for (std::size_t at = 0; at < words.size(); ++at)
    {
        const auto& word = words[at];
        const auto takes = [&] (const char* shortName, const char* longName, std::string& into)
        {
            if (word != shortName && word != longName)
                return false;

            if (at + 1 >= words.size())
            {
                std::fprintf (stderr, "dfu-util: option requires an argument -- '%s'\n", shortName + 1);
                std::printf ("Usage: dfu-util [options] ...\n");
                std::exit (usageError);
            }

            // The value is the next word, even one that starts with a dash; a repeated option
            // replaces the earlier value.
            into = words[++at];
            return true;
        };

        if (word == "-l" || word == "--list")
            list = true;
        else if (takes ("-d", "--device", deviceText) || takes ("-p", "--path", path) ||
                 takes ("-s", "--dfuse-address", dfuse) || takes ("-D", "--download", image))
            continue;
        else if (word.size() > 1 && word[0] == '-')
        {
            // dfu-util knows these, the stand-in does not act them out.
            for (const char* known :
                 { "-h", "-V", "-v", "-e", "-E", "-n", "-c", "-i", "-S", "-a", "-t", "-U", "-Z", "-R", "-w" })
                if (word == known)
                    errx (softwareError, "stand-in: option " + word + " is not emulated");

            if (word.rfind ("--", 0) == 0)
                std::fprintf (stderr, "dfu-util: unrecognized option '%s'\n", word.c_str());
            else
                std::fprintf (stderr, "dfu-util: invalid option -- '%c'\n", word[1]);

            std::printf ("Usage: dfu-util [options] ...\n");
            return usageError;
        }
        else
        {
            std::printf ("Error: Unexpected argument: %s\n\nUsage: dfu-util [options] ...\n", word.c_str());
            return usageError;
        }
    }

    // Comes after parsing, so a usage error is reported without the banner.
    banner();

    // Takes precedence over -D, honours -d and -p, and ends with 0 even when nothing matches.
    if (list)
    {
        for (const auto& device : dfuDevices (dfuMatchOf (deviceText), path))
            std::printf ("Found DFU: [%04x:%04x] ver=0200, devnum=%d, cfg=1, intf=0, path=\"%s\", alt=0, "
                         "name=\"%s\", serial=\"%s\"\n",
                         device.vid, device.pid, busAddress, device.path.c_str(), layoutName,
                         device.serial.c_str());
        return 0;
    }

    if (image.empty())
        errx (usageError, "stand-in: only -l and -D are emulated");

    return download (*folder, deviceText, path, dfuse, image);
}
