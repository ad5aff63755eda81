#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>

/** The wireless module's image set, written over the module's own serial port by the ESP32 tool beside the
    executable, for the current product. The tool never runs without a port: it would look for a module on
    every serial port of the computer. */
namespace esp
{
/** The folder of the image set. */
juce::File imageFolder();

/** What that folder must hold: the four images and the version file. */
juce::StringArray imageSetFiles();

/** The version text of the image set; empty (and logged) when its version file is missing. */
std::optional<std::string> getVersionInfo();

/** True if an ESP32-S3 answers on the port; false without one. */
bool isDevicePresent (std::optional<std::string> port);

/** Writes the four images, at most twice. Progress percentages go to the callback (which may be empty) on
    the calling thread. On failure the error text, when given, becomes the advice for the user, or empty
    when the tool said nothing known; on success, or when refused for want of a port, it is left alone. */
bool updateFirmware (std::optional<std::string> port, std::function<void (int)> onProgress,
                     std::string* error);
} // namespace esp
