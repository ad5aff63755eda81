#pragma once

#include "wrapper/PnpQueries.h"

#include <juce_core/juce_core.h>

namespace usb
{
/** The queries as PowerShell PnP scripts, one runPowerShell each. */
class PowerShellPnp final : public PnpQueries
{
public:
    std::string instanceOfUsbIdentity (std::uint16_t vid, std::uint16_t pid) const override;
    std::string parentOf (const std::string& instance) const override;
    std::string instanceOfSerialPort (const std::string& portName) const override;
    std::string parentOfSerialPort (const std::string& portName) const override;

    static juce::String instanceOfUsbIdentityScript (std::uint16_t vid, std::uint16_t pid);
    static juce::String parentOfScript (const std::string& instance);
    static juce::String instanceOfSerialPortScript (const std::string& portName);
    static juce::String parentOfSerialPortScript (const std::string& portName);

    /** Text as the inside of a single-quoted PowerShell string: every single quote doubled. */
    static juce::String quotedText (const std::string& text);
};
} // namespace usb
