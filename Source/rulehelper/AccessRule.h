#pragma once

#include "ProductConfig.h"

#include <string>
#include <vector>

/** The udev rule that makes a DFU device drivable by the desktop user, as the access-rule helper installs
    it with administrator rights. The program and the helper share these names and texts, so that what
    the program asks for and what the helper writes cannot drift apart. */
namespace usb::accessrule
{
/** Where udev reads the rules that an administrator adds. */
inline constexpr const char* rulesDirectory = "/etc/udev/rules.d";

/** The helper's lock: a file in a folder only root may write, which only root may open, so that no user
    can hold it and keep the helper waiting. */
inline constexpr const char* lockPath = "/run/sentrox-access-rule.lock";

/** The helper's file name, beside the program. */
inline constexpr const char* helperName = "sentrox-access-rule";

/** How the helper ends. pkexec keeps 126 and 127 for itself, so none of these is either. */
enum class Exit : int
{
    installed = 0, // the rule is in place and udev was told to apply it
    refused = 2,   // not a DFU identity of a supported model, or arguments of another form
    notWritten = 3,
    udevFailed = 4, // the rule is in place, but udev could not be reloaded or re-triggered
    busy = 5,       // another run held the lock for longer than this one waits: nothing written
    late = 6,       // started too long ago for the caller to be still waiting: nothing written
};

/** The identities the helper writes a rule for: the maker's DFU devices of every model. */
std::vector<ProductConfig::UsbId> dfuIdentities();

bool isDfuIdentity (ProductConfig::UsbId id);

/** The rule's file name in the rules directory; 70- so that the uaccess tag is set before udev's
    73-seat-late rules turn it into an access list, and before ModemManager's rules read its tags. */
std::string fileName (ProductConfig::UsbId id);

/** The rule for one DFU device: the user at the seat and the plugdev group may open it, and ModemManager
    leaves the control ports and the wireless module's port alone. */
std::string ruleText (ProductConfig::UsbId id);

/** An ID as the helper takes it on its command line: exactly four hex digits. */
std::string idArgument (std::uint16_t id);
} // namespace usb::accessrule
