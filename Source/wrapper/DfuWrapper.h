#pragma once

#include <functional>
#include <optional>
#include <string>

/** The main firmware, written over USB DFU by the DFU tool beside the executable, for the current product. */
namespace dfu
{
/** The version text of the firmware image that would be installed; empty (and logged) when its version
    file is missing. */
std::optional<std::string> getVersionInfo();

/** True once the DFU tool lists a device with one of the product's DFU identities, at the identified board's
    place once one is known; false after 361 listings half a second apart. */
bool waitForDevice();

/** Writes the firmware image, at most twice, to the device in DFU mode at that USB port path ("1-3",
    wrapper/UsbPlace.h) and to no other, even of the same identity; refused without one. Progress
    percentages go to the callback (which may be empty) on the calling thread. On failure the error text,
    when given, becomes the advice for the user, or empty when the tool said nothing known; on success, or
    when refused, it is left alone. */
bool updateFirmware (const std::string& portPath, std::function<void (int)> onProgress, std::string* error);
} // namespace dfu
