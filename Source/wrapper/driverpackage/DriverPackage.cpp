#include "wrapper/driverpackage/DriverPackage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace usb::driverpackage
{
namespace
{
// Read by isOurs: the first line of every package this program writes.
constexpr std::string_view signature = "; Written by the Sentrox Firmware Updater for its DFU devices";

std::string hardwareId (std::uint16_t vid, std::uint16_t pid)
{
    return fmt::format ("USB\\VID_{:04X}&PID_{:04X}", vid, pid);
}

std::string upper (std::string_view text)
{
    std::string result (text);
    std::transform (result.begin(), result.end(), result.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::toupper (c)); });
    return result;
}
} // namespace

std::string infText (std::uint16_t vid, std::span<const std::uint16_t> pids)
{
    std::string devices;

    for (const auto pid : pids)
        devices += fmt::format ("%Device% = Install, {}\r\n", hardwareId (vid, pid));

    // The device interface GUID is the updater's own, the same for every model: the DFU tool finds the
    // device by its identity, not by it.
    return fmt::format ("{0}\r\n"
                        "[Version]\r\n"
                        "Signature = \"$Windows NT$\"\r\n"
                        "Class = USBDevice\r\n"
                        "ClassGUID = {{88BAE032-5A81-49f0-BC3D-A4FF138216D6}}\r\n"
                        "Provider = %Maker%\r\n"
                        "CatalogFile = {1}\r\n"
                        "DriverVer = 01/01/2024,1.0.0.0\r\n"
                        "\r\n"
                        "[Manufacturer]\r\n"
                        "%Maker% = Devices,NTamd64\r\n"
                        "\r\n"
                        "[Devices.NTamd64]\r\n"
                        "{2}"
                        "\r\n"
                        "[Install]\r\n"
                        "Include = winusb.inf\r\n"
                        "Needs = WINUSB.NT\r\n"
                        "\r\n"
                        "[Install.Services]\r\n"
                        "Include = winusb.inf\r\n"
                        "Needs = WINUSB.NT.Services\r\n"
                        "\r\n"
                        "[Install.HW]\r\n"
                        "AddReg = Interface\r\n"
                        "\r\n"
                        "[Interface]\r\n"
                        "HKR,,DeviceInterfaceGUIDs,0x10000,\"{{531D262B-50F5-4F1C-A56B-8C55D7C9E473}}\"\r\n"
                        "\r\n"
                        "[Strings]\r\n"
                        "Maker = \"Vantorel\"\r\n"
                        "Device = \"Sentrox DFU device\"\r\n",
                        signature, catalogName, devices);
}

bool isOurs (std::string_view inf)
{
    return inf.starts_with (signature);
}

bool binds (std::string_view inf, std::uint16_t vid, std::uint16_t pid)
{
    if (! isOurs (inf))
        return false;

    // Its one section of devices, line by line: the comment line names no identity.
    const auto wanted = "%DEVICE% = INSTALL, " + hardwareId (vid, pid);
    const auto text = upper (inf);

    for (std::size_t begin = 0; begin < text.size();)
    {
        const auto end = std::min (text.find ('\n', begin), text.size());
        auto line = std::string_view (text).substr (begin, end - begin);

        if (line.ends_with ('\r'))
            line.remove_suffix (1);

        if (line == wanted)
            return true;

        begin = end + 1;
    }

    return false;
}
} // namespace usb::driverpackage
