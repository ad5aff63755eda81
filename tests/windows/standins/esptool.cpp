/*
 * Plays a whole esptool run against the test's world instead of real hardware: it parses the
 * command line, opens the serial port, prints the chip's lines and then either reports the MAC or
 * writes images into a flash file. main parses in two passes, first the global options up to the
 * operation, then the operation's own words. Bad arguments end in refuse before the version line
 * is printed, so they never touch the port. Later failures also exit with 2, but print a fatal
 * error on standard output. writeFlash runs last, after the overlap, port, vendor, chip and size
 * checks.
 */
#include "world/DeviceView.h"
#include "world/WideText.h"
#include "world/WorldFiles.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Stand-in for esptool 4.7 on Windows, as strict as its command line: unknown options, commands, choices,
// numbers that are none, address and file pairs that are incomplete, files that cannot be opened and
// overlapping images are refused as esptool refuses them. The port must be present in the world and open
// as \\.\COMn does, and it must be the wireless module's (Espressif's); a write puts each file's bytes at its
// offset into the world's esp.flash and reads them back for the hash check.

namespace
{
// Must stay a power of two: the overlap check in main rounds with the mask ~(sectorSize - 1),
// which works for no other value.
constexpr std::uint32_t sectorSize = 0x1000;
constexpr std::uint32_t blockSize = 0x4000; // what the flasher stub takes per write
constexpr std::uint16_t espressifVid = 0x303A;

// Since it never returns, callers may use an optional right after testing it, without an else
// branch.
[[noreturn]] void refuse (const std::string& why)
{
    std::fprintf (stderr,
                  "usage: esptool [-h] [--chip CHIP] [--port PORT] [--baud BAUD] [--before BEFORE] "
                  "[--after AFTER] ...\nesptool: error: %s\n",
                  why.c_str());
    std::exit (2);
}

// Shares status 2 with refuse, so only the stream and the text tell the two apart. A port handle
// that main still holds is released by the end of the process.
[[noreturn]] void fatal (const std::string& why)
{
    std::printf ("\nA fatal error occurred: %s\n", why.c_str());
    std::exit (2);
}

/** Python's int (text, 0): 0x, 0o and 0b prefixes, decimals without leading zeros, single underscores
    between digits. */
std::optional<std::uint64_t> autoInt (const std::string& text)
{
    int base = 10;
    std::size_t at = 0;

    // The length test leaves a bare "0x" to the decimal path, where the x is refused as a digit,
    // and keeps text[2] readable below.
    if (text.size() > 2 && text[0] == '0' && std::strchr ("xXoObB", text[1]) != nullptr)
    {
        base = std::tolower ((unsigned char) text[1]) == 'x'   ? 16
               : std::tolower ((unsigned char) text[1]) == 'o' ? 8
                                                               : 2;
        at = 2;

        // One underscore may directly follow the prefix, so "0x_10" is 16; a second one fails in
        // the loop.
        if (text[at] == '_')
            ++at;
    }

    std::uint64_t value = 0;
    bool digit = false;

    for (; at < text.size(); ++at)
    {
        const auto c = static_cast<char> (std::tolower ((unsigned char) text[at]));

        // An underscore counts only after a digit and before something other than another
        // underscore. "1_000" passes, while "1__0" and "1_" fall through and are refused as
        // digits.
        if (c == '_' && digit && at + 1 < text.size() && text[at + 1] != '_')
            continue;

        // 99 lies above each base, so any character that is no digit fails the same test as a
        // digit too large for the base, such as the 8 in "0o18".
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;

        if (d >= base)
            return std::nullopt;

        value = value * base + d;
        digit = true;
    }

    // Empty text ends here. main relies on it: an option whose value is missing reaches this
    // function as an empty string and must be refused.
    if (! digit)
        return std::nullopt;

    // "010" is no number in Python; "00" is.
    if (base == 10 && text.size() > 1 && text[0] == '0' && text.find_first_not_of ("0_") != std::string::npos)
        return std::nullopt;

    return value;
}

// Accepts exact matches only, with regard to case. A missing value arrives as an empty string,
// which is in none of the lists main passes, so it is refused here without a check of its own.
void oneOf (const char* option, const std::string& value, const std::vector<const char*>& choices)
{
    if (std::find (choices.begin(), choices.end(), value) != choices.end())
        return;

    std::string list;

    for (const auto* choice : choices)
        list += (list.empty() ? "'" : ", '") + std::string (choice) + "'";

    refuse (std::string ("argument ") + option + ": invalid choice: '" + value + "' (choose from " + list +
            ")");
}

/** A text as Python's repr writes it: quoted, backslashes doubled. */
std::string pythonRepr (const std::string& text)
{
    // Double quotes are used only when the text holds a single quote and no double one. With both
    // present the single quote stays the delimiter and is escaped in the loop below.
    const char quote =
        text.find ('\'') != std::string::npos && text.find ('"') == std::string::npos ? '"' : '\'';
    std::string result (1, quote);

    for (const auto c : text)
    {
        if (c == '\\' || c == quote)
            result += '\\';

        result += c;
    }

    return result + quote;
}

// One address and file pair of write_flash. The bytes are loaded while the arguments are parsed,
// so later checks and the write work on the same content; the file name is kept for messages.
struct Image
{
    std::uint64_t offset;
    std::string file;
    std::vector<char> bytes;
};

// Sets error only when it returns nothing; an empty file is a success with an empty vector.
std::optional<std::vector<char>> readFile (const std::string& path, std::string& error)
{
    const auto name = wineworld::wide (path);
    const auto attributes = ::GetFileAttributesW (name.c_str());

    // Asked before opening, because a failed stream alone would not tell a missing file from one
    // that may not be read.
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        error = "[Errno 2] No such file or directory: " + pythonRepr (path);
        return std::nullopt;
    }

    std::ifstream in (name.c_str(), std::ios::binary);

    // A directory has attributes but cannot be read as a file, so it gets the same "Permission
    // denied" as a file that does not open.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ! in)
    {
        error = "[Errno 13] Permission denied: " + pythonRepr (path);
        return std::nullopt;
    }

    return std::vector<char> (std::istreambuf_iterator<char> (in), {});
}

/** The text pySerial gives for a port CreateFile would not open, as ctypes.WinError names the error. */
std::string openError (const std::string& port, DWORD code)
{
    std::string error;

    // Both codes are reported as Windows error 2, so a missing path reads like a missing port.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        error = "FileNotFoundError(2, 'The system cannot find the file specified.', None, 2)";
    else if (code == ERROR_ACCESS_DENIED)
        error = "PermissionError(13, 'Access is denied.', None, 5)";
    else
        error = "OSError(22, 'The parameter is incorrect.', None, " + std::to_string (code) + ")";

    const auto hint = code == ERROR_ACCESS_DENIED ? "Check if the port is not used by another task"
                                                  : "Check if the port is correct and ESP connected";
    return "Could not open " + port + ", the port is busy or doesn't exist.\n(could not open port '" + port +
           "': " + error + ")\n\nHint: " + hint + "\n";
}

/** The USB device that carries the port: itself, or the composite device above a function ("&MI_"). */
std::string usbDeviceOf (const std::string& instance)
{
    // The search is done on an upper-case copy, so the spelling of the instance does not matter,
    // while the instance is returned with its case unchanged.
    auto upper = instance;
    std::transform (upper.begin(), upper.end(), upper.begin(),
                    [] (unsigned char c) { return std::toupper (c); });

    if (upper.find ("&MI_") == std::string::npos)
        return instance;

    // A function without a known parent stands for itself, so the caller always gets an instance
    // to examine.
    return wineworld::parentOf (instance).value_or (instance);
}

// Reads the four hex digits after "USB\VID_": "USB\VID_303A&PID_1001\..." gives 0x303A. Anything
// that is no USB instance, or is too short to hold the digits, gives 0, which main's vendor
// comparison then rejects.
std::uint16_t vendorOf (const std::string& instance)
{
    auto upper = instance;
    std::transform (upper.begin(), upper.end(), upper.begin(),
                    [] (unsigned char c) { return std::toupper (c); });

    if (upper.rfind ("USB\\VID_", 0) != 0 || upper.size() < 12)
        return 0;

    return static_cast<std::uint16_t> (std::strtoul (upper.substr (8, 4).c_str(), nullptr, 16));
}

/** "ESP32-S3" for esp32s3, as esptool names a chip. */
std::string chipName (std::string chip)
{
    std::transform (chip.begin(), chip.end(), chip.begin(),
                    [] (unsigned char c) { return std::toupper (c); });
    // Only names longer than "ESP32" get the hyphen: "esp32c3" becomes "ESP32-C3", while "esp32"
    // and "esp8266" are merely put in upper case.
    return chip.size() > 5 && chip.rfind ("ESP32", 0) == 0 ? "ESP32-" + chip.substr (5) : chip;
}

// The module is always an ESP32-S3, so any --chip other than "auto" or "esp32s3" ends the run
// here, before the MAC is printed or the flash is touched.
void chipLines (const std::string& chip, const std::string& mac)
{
    std::printf ("Connecting...\n");

    if (chip == "auto")
        std::printf ("Detecting chip type... ESP32-S3\n");
    else if (chip != "esp32s3")
        fatal ("This chip is ESP32-S3 not " + chipName (chip) + ". Wrong --chip argument?");

    std::printf ("Chip is ESP32-S3 (QFN56) (revision v0.2)\n");
    std::printf ("Features: WiFi, BLE, Embedded PSRAM 8MB (AP_3v3)\n");
    std::printf ("Crystal is 40MHz\n");
    std::printf ("MAC: %s\n", mac.c_str());
    std::printf ("Uploading stub...\nRunning stub...\nStub running...\n");
}

/** Writes the images into the module's flash and reads each back; false when a read-back differs. */
bool writeFlash (const std::wstring& flashFile, const std::vector<Image>& images)
{
    for (const auto& image : images)
    {
        const auto write_end = image.offset + image.bytes.size();
        // The end is rounded up to a whole sector and shown as its last byte: 0x1234 bytes at
        // 0x10000 end at 0x11234, round up to 0x12000 and print as 0x11fff.
        std::printf ("Flash will be erased from 0x%08llx to 0x%08llx...\n", (unsigned long long) image.offset,
                     (unsigned long long) ((write_end + sectorSize - 1) / sectorSize * sectorSize - 1));
    }

    for (const auto& image : images)
    {
        // The compression only supplies realistic sizes and a block count for the output; the
        // flash file receives the plain bytes. compressBound gives a buffer large enough for any
        // input of this length.
        auto packed = std::vector<Bytef> (compressBound (static_cast<uLong> (image.bytes.size())));
        auto packedSize = static_cast<uLongf> (packed.size());
        compress2 (packed.data(), &packedSize, reinterpret_cast<const Bytef*> (image.bytes.data()),
                   static_cast<uLong> (image.bytes.size()), 9);
        std::printf ("Compressed %zu bytes to %lu...\n", image.bytes.size(), (unsigned long) packedSize);

        // Rounds up to whole blocks: 40000 packed bytes make 3 blocks, reported as 33, 66 and 100
        // percent.
        const auto blocks = std::max<std::uint64_t> (1, (packedSize + blockSize - 1) / blockSize);

        // The blocks count packed data, but the addresses advance through the unpacked image, so
        // each one is the image's offset plus its share of the full length.
        for (std::uint64_t seq = 0; seq < blocks; ++seq)
            std::printf ("Writing at 0x%08llx... (%d %%)\n",
                         (unsigned long long) (image.offset + image.bytes.size() * seq / blocks),
                         static_cast<int> (100 * (seq + 1) / blocks));

        {
            // Opening for both reading and writing keeps the existing content, so bytes outside
            // this image, including images written before it, survive.
            std::fstream flash (flashFile.c_str(), std::ios::binary | std::ios::in | std::ios::out);

            // That mode does not create a file, so the first write to a world without a flash file
            // makes one here. Truncation loses nothing when the file did not exist.
            if (! flash)
                flash.open (flashFile.c_str(), std::ios::binary | std::ios::out | std::ios::trunc);

            flash.seekp (static_cast<std::streamoff> (image.offset));
            flash.write (image.bytes.data(), static_cast<std::streamsize> (image.bytes.size()));

            if (! flash)
                fatal ("Failed to write to target Flash after seq 0 (result was 01: Wrong state)");
        }

        std::printf (
            "Wrote %zu bytes (%lu compressed) at 0x%08llx in 0.4 seconds (effective %.1f kbit/s)...\n",
            image.bytes.size(), (unsigned long) packedSize, (unsigned long long) image.offset,
            image.bytes.size() * 8 / 0.4 / 1000);

        // The block above has closed its stream by now, so the bytes are flushed and this second
        // stream reads what really reached the file.
        std::ifstream back (flashFile.c_str(), std::ios::binary);
        std::vector<char> written (image.bytes.size());
        back.seekg (static_cast<std::streamoff> (image.offset));
        back.read (written.data(), static_cast<std::streamsize> (written.size()));

        // A short read sets the stream's fail state, so a truncated file counts as a mismatch as
        // well; main turns false into the MD5 error.
        if (! back || written != image.bytes)
            return false;

        std::printf ("Hash of data verified.\n");
    }

    return true;
}
} // namespace

int main()
{
    const auto folder = wineworld::startStandIn ("esptool.exe");

    if (! folder)
        return 3;

    const auto words = wineworld::arguments();
    std::size_t at = 0;
    // Looks at the word after the current one without consuming it. Each branch that uses it must
    // advance at once more, or the value would be parsed as the next option.
    const auto value = [&]() -> std::string { return at + 1 < words.size() ? words[at + 1] : std::string(); };
    std::string port, action, chip = "auto";
    std::uint64_t flashSize = 0;

    // The increment runs before the condition is tested again, so when an operation ends the loop,
    // at already points to the first word after it.
    for (; at < words.size() && action.empty(); ++at)
    {
        const auto& word = words[at];

        if (word == "--port" || word == "-p")
        {
            // Tested by position, as an empty port name would otherwise pass for a given one and
            // only show up later as no port at all.
            if (at + 1 >= words.size())
                refuse ("argument --port/-p: expected one argument");
            port = value();
            ++at;
        }
        else if (word == "--baud" || word == "-b")
        {
            if (! autoInt (value()))
                refuse ("argument --baud/-b: invalid arg_auto_int value: '" + value() + "'");
            ++at;
        }
        else if (word == "--connect-attempts")
        {
            if (value().empty() || value().find_first_not_of ("0123456789") != std::string::npos)
                refuse ("argument --connect-attempts: invalid int value: '" + value() + "'");
            ++at;
        }
        else if (word == "--before")
        {
            oneOf ("--before", value(), { "default_reset", "usb_reset", "no_reset", "no_reset_no_sync" });
            ++at;
        }
        else if (word == "--after" || word == "-a")
        {
            oneOf ("--after", value(), { "hard_reset", "soft_reset", "no_reset", "no_reset_stub" });
            ++at;
        }
        else if (word == "--chip" || word == "-c")
        {
            oneOf ("--chip", value(),
                   { "auto", "esp8266", "esp32", "esp32s2", "esp32s3", "esp32c3", "esp32c2", "esp32c6",
                     "esp32h2", "esp32p4" });
            chip = value();
            ++at;
        }
        else if (word == "read_mac" || word == "write_flash")
        {
            action = word;
        }
        else if (word.rfind ("-", 0) == 0)
        {
            refuse ("unrecognized arguments: " + word);
        }
        else
        {
            refuse ("argument operation: invalid choice: '" + word + "'");
        }
    }

    if (action.empty())
        refuse ("the following arguments are required: operation");

    std::vector<Image> images;

    // read_mac takes no words of its own. Everything left over is reported in one message, and
    // past this point only write_flash can have words to parse.
    if (action == "read_mac" && at < words.size())
    {
        std::string rest;
        for (; at < words.size(); ++at)
            rest += (rest.empty() ? "" : " ") + words[at];
        refuse ("unrecognized arguments: " + rest);
    }

    for (; at < words.size(); ++at)
    {
        const auto& word = words[at];

        if (word == "--flash_mode")
        {
            oneOf ("--flash_mode", value(), { "keep", "qio", "qout", "dio", "dout" });
            ++at;
        }
        else if (word == "--flash_freq")
        {
            oneOf ("--flash_freq", value(),
                   { "keep", "80m", "60m", "48m", "40m", "30m", "26m", "24m", "20m", "16m", "15m", "12m" });
            ++at;
        }
        else if (word == "--flash_size")
        {
            oneOf ("--flash_size", value(),
                   { "detect", "keep", "256KB", "512KB", "1MB", "2MB", "2MB-c1", "4MB", "4MB-c1", "8MB",
                     "16MB", "32MB", "64MB", "128MB" });
            // "detect" and "keep" are valid choices but name no size, so they are absent here and
            // leave flashSize as it was, 0 unless an earlier option set it.
            const std::map<std::string, std::uint64_t> sizes {
                { "256KB", 256 << 10 }, { "512KB", 512 << 10 }, { "1MB", 1 << 20 },    { "2MB", 2 << 20 },
                { "2MB-c1", 2 << 20 },  { "4MB", 4 << 20 },     { "4MB-c1", 4 << 20 }, { "8MB", 8 << 20 },
                { "16MB", 16 << 20 },   { "32MB", 32 << 20 },   { "64MB", 64 << 20 },  { "128MB", 128 << 20 }
            };
            if (const auto size = sizes.find (value()); size != sizes.end())
                flashSize = size->second;
            ++at;
        }
        else if (word.rfind ("-", 0) == 0)
        {
            refuse ("unrecognized arguments: " + word);
        }
        else
        {
            // Words that do not start with a hyphen come in pairs, address first, and may be mixed
            // with the options. A negative address never gets here, as the branch above takes it
            // for an option.
            const auto offset = autoInt (word);

            if (! offset)
                refuse ("argument <address> <filename>: Address \"" + word + "\" must be a number");

            if (at + 1 >= words.size())
                refuse (
                    "argument <address> <filename>: Must be pairs of an address and the binary filename to "
                    "write there");

            std::string error;
            auto bytes = readFile (words[at + 1], error);

            if (! bytes)
                refuse ("argument <address> <filename>: " + error);

            images.push_back ({ *offset, words[at + 1], std::move (*bytes) });
            ++at;
        }
    }

    if (action == "write_flash")
    {
        if (images.empty())
            refuse ("the following arguments are required: <address> <filename>");

        // Each image takes whole sectors; two may not share one.
        auto sorted = images;
        // Works on a sorted copy, so that comparing neighbours is enough, while images keeps the
        // order of the command line for writing.
        std::stable_sort (sorted.begin(), sorted.end(),
                          [] (const auto& a, const auto& b) { return a.offset < b.offset; });
        std::uint64_t end = 0;

        for (const auto& image : sorted)
        {
            // An image's first sector is erased whole, so its start is rounded down before the
            // comparison. After 0x1001 bytes at 0, end is 0x1fff: an image at 0x1800 starts in
            // sector 0x1000 and is refused, one at 0x2000 passes.
            const auto sectorStart = image.offset & ~std::uint64_t (sectorSize - 1);

            if (sectorStart < end)
            {
                char text[64];
                std::snprintf (text, sizeof (text), "0x%llx", (unsigned long long) image.offset);
                refuse ("argument <address> <filename>: Detected overlap at address: " + std::string (text) +
                        " for file: " + image.file);
            }

            end =
                ((image.offset + image.bytes.size() + sectorSize - 1) & ~std::uint64_t (sectorSize - 1)) - 1;
        }
    }

    std::printf ("esptool.py v4.7.0\n");

    if (port.empty())
    {
        std::printf ("\nA fatal error occurred: Could not connect to an Espressif device on any of the 0 "
                     "available serial ports.\n");
        return 2;
    }

    std::printf ("Serial port %s\n", port.c_str());
    // A port the world does not hold is no port of this computer's, whatever Wine maps.
    const auto node = wineworld::presentSerialPort (port);
    const auto device = L"\\\\.\\" + wineworld::wide (port);
    // A share mode of 0 makes the open exclusive, so a port that another program holds fails with
    // an access error, which openError words as a busy port.
    const auto handle = node ? ::CreateFileW (device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr)
                             : INVALID_HANDLE_VALUE;

    // Without a node no open was tried and the last error would be unrelated, hence the fixed
    // code. Past this check node is known to be set, which the next step relies on.
    if (handle == INVALID_HANDLE_VALUE)
        fatal (openError (port, node ? ::GetLastError() : ERROR_FILE_NOT_FOUND));

    // Held open through the run, as esptool holds it: a program that has the port open meanwhile cannot.
    const auto module = usbDeviceOf (node->instance);

    // The port opened, but the device behind it is not the module, so the run fails as if nothing
    // had answered, after the port is proven to exist.
    if (vendorOf (module) != espressifVid)
    {
        std::printf ("Connecting......................................\n");
        fatal ("Failed to connect to ESP32-S3: No serial data received.");
    }

    // The module's USB serial number is its MAC address.
    auto mac = module.substr (module.rfind ('\\') + 1);
    std::transform (mac.begin(), mac.end(), mac.begin(), [] (unsigned char c) { return std::tolower (c); });
    chipLines (chip, mac);

    if (action == "read_mac")
    {
        std::printf ("MAC: %s\nHard resetting via RTS pin...\n", mac.c_str());
        ::CloseHandle (handle);
        return 0;
    }

    std::printf ("Changing baud rate to 460800\nChanged.\nConfiguring flash size...\n");

    for (const auto& image : images)
    {
        // A flashSize of 0 means no size was given, and the check is skipped. All images are
        // checked before the first is written, so one that is too large leaves the flash file
        // unchanged.
        if (flashSize != 0 && image.offset + image.bytes.size() > flashSize)
            fatal ("File " + image.file + " (length " + std::to_string (image.bytes.size()) + ") at offset " +
                   std::to_string (image.offset) + " will not fit in " + std::to_string (flashSize) +
                   " bytes of flash. Use --flash_size argument, or change flashing address.");
    }

    if (! writeFlash (wineworld::worldFile (*folder, L"esp.flash"), images))
        fatal ("MD5 of file does not match data in flash!");

    std::printf ("\nLeaving...\nHard resetting via RTS pin...\n");
    ::CloseHandle (handle);
    return 0;
}
