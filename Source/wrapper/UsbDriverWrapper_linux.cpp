#include "wrapper/UsbDriverWrapper.h"

// The device list over libudev is not in place yet: on Linux nothing is found, so the
// updater stays with the default model until the user's device is identified otherwise.
namespace usb
{
std::optional<std::uint16_t> findBtAudioPid (std::uint16_t)
{
    return std::nullopt;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> findTovikAudioId()
{
    return std::nullopt;
}
} // namespace usb
