// The udev rules that the package installs, and that its helper installs for one DFU device, read against
// the model table: every USB identity through which the updater reaches a device (the DFU boot loader, the
// Sentrox control port, the wireless module's own serial port) is handed to the user at the seat, and
// ModemManager leaves the serial ports alone. udev compares attributes as text, and sysfs writes the IDs as
// four lower-case hex digits, so "7B3E" in a rule would never match.
#include "Product.h"
#include "rulehelper/AccessRule.h"

#include "support/Models.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using UsbId = ProductConfig::UsbId;

// The vendor ID of the wireless module's serial port, and the PID of the ESP32-S3's built-in USB port.
constexpr UsbId espressifPort { 0x303A, 0x1001 };

/** One rule line: each key with its operator ("SUBSYSTEM==", "TAG+=") mapped to its value. */
using Rule = std::map<std::string, std::string>;

struct Line
{
    int number = 0;
    std::string text;
    Rule rule;
    bool parsedWhole = false;
};

std::vector<Line> parseRules (std::istream&& in)
{
    static const std::regex pair (R"re(\s*([A-Z]+(\{[A-Za-z_]+\})?)(==|!=|\+=|:=|=)"([^"]*)"\s*(,|$))re");
    std::vector<Line> lines;
    int number = 0;

    for (std::string text; std::getline (in, text);)
    {
        ++number;

        const auto first = text.find_first_not_of (" \t");

        if (first == std::string::npos || text[first] == '#')
            continue;

        Line line { number, text, {}, false };
        std::size_t consumed = 0;

        for (std::sregex_iterator it (text.begin(), text.end(), pair), end; it != end; ++it)
        {
            if (static_cast<std::size_t> (it->position()) != consumed)
                break;

            line.rule[(*it)[1].str() + (*it)[3].str()] = (*it)[4].str();
            consumed += static_cast<std::size_t> (it->length());
        }

        line.parsedWhole = consumed == text.size();
        lines.push_back (std::move (line));
    }

    return lines;
}

std::vector<Line> readRuleFile()
{
    return parseRules (std::ifstream (SENTROX_UDEV_RULE_FILE));
}

/** The rule the helper writes for a model's DFU device. */
std::vector<Line> helperRule (const testsupport::Model& model)
{
    return parseRules (
        std::istringstream (usb::accessrule::ruleText ({ testsupport::makerVid, model.dfuPid })));
}

std::string valueOf (const Rule& rule, const std::string& key)
{
    const auto found = rule.find (key);
    return found == rule.end() ? std::string() : found->second;
}

/** Whether a key the rule does not have, or has with this value, lets the rule match. */
bool allows (const Rule& rule, const std::string& key, const std::string& value)
{
    const auto found = rule.find (key);
    return found == rule.end() || found->second == value;
}

/** Whether a rule gives the seat's user the device node of that subsystem with this USB identity. A key
    the rule leaves out matches anything. A tty's USB identity belongs to a parent device, so only ATTRS
    can match it there; a USB device's is its own. */
bool seatMayOpen (const std::vector<Line>& lines, std::string_view subsystem, UsbId id)
{
    const auto vid = fmt::format ("{:04x}", id.vid);
    const auto pid = fmt::format ("{:04x}", id.pid);

    for (const auto& line : lines)
    {
        const auto& rule = line.rule;

        if (! allows (rule, "SUBSYSTEM==", std::string (subsystem)) || valueOf (rule, "TAG+=") != "uaccess")
            continue;

        const bool parents =
            allows (rule, "ATTRS{idVendor}==", vid) && allows (rule, "ATTRS{idProduct}==", pid);
        const bool own =
            subsystem == "usb"
                ? allows (rule, "ATTR{idVendor}==", vid) && allows (rule, "ATTR{idProduct}==", pid)
                : ! rule.contains ("ATTR{idVendor}==") && ! rule.contains ("ATTR{idProduct}==");

        if (parents && own)
            return true;
    }

    return false;
}

/** Whether a rule tells ModemManager to leave the serial port of this USB identity alone. */
bool modemManagerIgnores (const std::vector<Line>& lines, UsbId id)
{
    const auto vid = fmt::format ("{:04x}", id.vid);
    const auto pid = fmt::format ("{:04x}", id.pid);

    return std::any_of (lines.begin(), lines.end(),
                        [&] (const Line& line)
                        {
                            const auto& rule = line.rule;
                            return allows (rule, "SUBSYSTEM==", "tty") &&
                                   allows (rule, "ATTRS{idVendor}==", vid) &&
                                   allows (rule, "ATTRS{idProduct}==", pid) &&
                                   ! rule.contains ("ATTR{idVendor}==") &&
                                   valueOf (rule, "ENV{ID_MM_DEVICE_IGNORE}=") == "1";
                        });
}

/** The serial ports ModemManager must leave alone: every control port, and the wireless module's. */
std::vector<UsbId> serialPorts()
{
    std::vector<UsbId> ports { espressifPort };

    for (const auto* model : testsupport::allModels)
        for (const auto pid : model->cdcPids)
            if (pid != 0)
                ports.push_back ({ testsupport::makerVid, pid });

    return ports;
}

UsbId parseDeviceId (const std::string& text)
{
    const auto colon = text.find (':');
    return { ProductConfig::parseHex (std::string_view (text).substr (0, colon)).value_or (0),
             ProductConfig::parseHex (std::string_view (text).substr (colon + 1)).value_or (0) };
}

std::vector<const ProductConfig*> models()
{
    return { &product::sentrox60(), &product::sentrox30(), &product::tovikDuo(), &product::tovikRim(),
             &product::tovikStage() };
}
} // namespace

TEST (UdevRule, EveryLineIsReadWhole)
{
    const auto lines = readRuleFile();
    ASSERT_FALSE (lines.empty()) << "no rules in " << SENTROX_UDEV_RULE_FILE;

    for (const auto& line : lines)
        EXPECT_TRUE (line.parsedWhole)
            << "line " << line.number << " is not a list of KEY op \"value\": " << line.text;
}

TEST (UdevRule, TheSeatMayOpenEveryDeviceTheUpdaterDrives)
{
    const auto lines = readRuleFile();

    for (const auto* record : models())
    {
        const auto& model = *record;
        const auto dfuDevice = parseDeviceId (model.dfuDeviceId);
        EXPECT_TRUE (seatMayOpen (lines, "usb", dfuDevice))
            << model.name << ": DFU device " << model.dfuDeviceId;

        for (const auto pid : ProductConfig::parsePidList (model.dfuPids))
            EXPECT_TRUE (seatMayOpen (lines, "usb", { ProductConfig::makerVendorId, pid }))
                << model.name << fmt::format (": DFU PID {:04x}", pid);

        for (const auto pid : ProductConfig::parsePidList (model.cdcPids))
            EXPECT_TRUE (seatMayOpen (lines, "tty", { ProductConfig::makerVendorId, pid }))
                << model.name << fmt::format (": control port PID {:04x}", pid);
    }

    EXPECT_TRUE (seatMayOpen (lines, "tty", espressifPort)) << "the wireless module's serial port";
}

TEST (UdevRule, MatchesNoOtherVendor)
{
    // Devices of other makers stay as they are: a root hub, and a common USB serial adapter.
    const auto lines = readRuleFile();
    EXPECT_FALSE (seatMayOpen (lines, "usb", { 0x1d6b, 0x0002 }));
    EXPECT_FALSE (seatMayOpen (lines, "tty", { 0x0403, 0x6001 }));
}

TEST (UdevRule, ModemManagerLeavesTheSerialPortsAlone)
{
    const auto lines = readRuleFile();

    for (const auto port : serialPorts())
        EXPECT_TRUE (modemManagerIgnores (lines, port)) << fmt::format ("{:04x}:{:04x}", port.vid, port.pid);

    EXPECT_FALSE (modemManagerIgnores (lines, { 0x0403, 0x6001 })); // another maker's serial adapter
}

// Each DFU device's own rule: read whole, that device only for the seat, and ModemManager kept off the ports.
TEST (UdevRule, TheHelpersRuleForEachDfuDevice)
{
    for (const auto* model : testsupport::allModels)
    {
        const auto lines = helperRule (*model);
        ASSERT_FALSE (lines.empty()) << model->name;

        for (const auto& line : lines)
            EXPECT_TRUE (line.parsedWhole) << model->name << ": " << line.text;

        for (const auto* other : testsupport::allModels)
            EXPECT_EQ (seatMayOpen (lines, "usb", { testsupport::makerVid, other->dfuPid }), other == model)
                << model->name << " opens " << other->name;

        EXPECT_FALSE (seatMayOpen (lines, "tty", espressifPort)) << model->name;

        for (const auto port : serialPorts())
            EXPECT_TRUE (modemManagerIgnores (lines, port))
                << model->name << fmt::format (": {:04x}:{:04x}", port.vid, port.pid);
    }
}
