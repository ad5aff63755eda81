#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** A simulated USB world for the Windows program under Wine: the devices of a board on the computer's first
    port, written into the registry where Wine's SetupAPI reads the device tree (Enum keys, their
    properties, and the interface classes under DeviceClasses). Instance identifiers are made up, in
    Windows' own forms. */
namespace wineworld
{
enum class State
{
    running,         // the board runs: its hub, Bluetooth audio, control port and wireless module
    dfuMode,         // the board's boot loader: one DFU device on the root port, driven by WinUSB
    dfuModeAsStored, // the same device, driven by WinUSB only where a package in the driver store binds it
    gone,            // nothing below the root hub
};

/** A Sentrox board's identities. */
struct Board
{
    std::string_view slug;
    std::uint16_t btAudioPid;
    std::uint16_t controlPid;
    std::uint16_t dfuPid;
};

/** The boards the world can hold, by slug: "sentrox-30", "sentrox-60". */
std::optional<Board> boardNamed (std::string_view slug);

/** One device node as the world writes it. Empty texts are values it does not have. */
struct Device
{
    std::string instance {};
    std::string classGuid {};
    std::string service {};
    std::string deviceDesc {};
    std::string friendlyName {};
    std::string portName {}; // Device Parameters\PortName
    std::optional<std::uint32_t> address {};
    std::string parent {};
    std::vector<std::string> hardwareIds {};
    std::vector<std::string> interfaces {}; // interface classes the device is linked into
};

inline constexpr const char* usbClass = "{36fc9e60-c465-11cf-8056-444553540000}";
inline constexpr const char* mediaClass = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* portsClass = "{4d36e978-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* usbDeviceClass = "{88bae032-5a81-49f0-bc3d-a4ff138216d6}";
inline constexpr const char* hostControllerInterface = "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
inline constexpr const char* comPortInterface = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
inline constexpr const char* addressKey = "{a45c254e-df1c-4efd-8020-67d146a850e0}";
inline constexpr std::uint32_t addressPid = 30;
inline constexpr const char* parentKey = "{4340a6c5-93fa-4706-972c-7b648008a5a7}";
inline constexpr std::uint32_t parentPid = 8;

inline constexpr const char* hostControllerInstance =
    "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&A0";
inline constexpr const char* rootHubInstance = "USB\\ROOT_HUB30\\4&2D6F5E0A&0&0";

/** The devices present in the state, parents before their children. */
std::vector<Device> devicesIn (State state, const Board& board);

/** Writes the state's devices and deletes every other device the world writes in any state; the same state
    twice leaves the registry as once. Empty when it worked, else what failed. */
std::string apply (State state, const Board& board);

/** Whether the instance is a board's boot loader, the one kind of device here with a DFU interface. */
bool isDfuDevice (const std::string& instance);

/** Whether a package in Windows' driver store (its INF folder's oemN.inf) binds WinUSB to the identity, as
    Windows reads one when a device appears: a non-comment line of its models that names the hardware ID,
    WinUSB's sections taken from winusb.inf, and a catalog, which the store holds beside it. */
bool driverStoreBinds (std::uint16_t vid, std::uint16_t pid);

/** "running", "dfu-mode", "dfu-mode-as-stored", "gone". */
std::optional<State> stateNamed (std::string_view name);
} // namespace wineworld
