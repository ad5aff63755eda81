#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** Everything that differs between the supported models. The list fields stay text and are parsed
    wherever they are used. */
struct ProductConfig
{
    /** A USB vendor and product ID. */
    struct UsbId
    {
        std::uint16_t vid = 0;
        std::uint16_t pid = 0;

        friend bool operator== (const UsbId&, const UsbId&) = default;
    };

    std::string name;        // shown in texts and logs
    std::string dfuDeviceId; // "vvvv:pppp" in DFU mode, the DFU tool's device filter
    std::string cdcPids;     // control-port PIDs in order of preference; empty for the Tovik family
    std::string slug;        // log file prefix and folder under "Images"
    std::string helpUrl;     // help-centre page
    std::string dfuPids;     // every DFU-mode PID of the family (maker's vendor ID)
    std::string usbAudioIds; // "pid" or "vid:pid" entries; empty for the Sentrox family
    std::string fwFileName;  // main firmware image in the model's folder
    std::string imagePrefix; // prefix of the model's device pictures

    /** The maker's vendor ID, implied by list entries that give a PID alone. */
    static constexpr std::uint16_t makerVendorId = 0x7B3E;

    /** Comma-separated hex PIDs in text order; malformed segments are logged and left out. */
    static std::vector<std::uint16_t> parsePidList (const std::string& text);

    /** One hex id read from the start of the text; logs and gives nothing when there is no valid number. */
    static std::optional<std::uint16_t> parseHex (std::string_view text);

    /** This record's audio ids in text order; an entry without a vendor takes the maker's. */
    std::vector<UsbId> parseUsbAudioIds() const;
};
