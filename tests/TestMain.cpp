#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#ifdef SENTROX_USB_PRELOAD
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
/** The simulated USB worlds are seen only through umockdev's preload: start again with it when missing. */
void runWithUsbPreload (char** argv)
{
    const char* preload = std::getenv ("LD_PRELOAD");

    if (preload != nullptr && std::string (preload).find ("libumockdev-preload") != std::string::npos)
        return;

    std::string value = SENTROX_USB_PRELOAD;

    if (preload != nullptr && *preload != '\0')
        value += std::string (":") + preload;

    ::setenv ("LD_PRELOAD", value.c_str(), 1);
    ::execv ("/proc/self/exe", argv);
    std::perror ("cannot start again with umockdev's preload");
    std::exit (1);
}
} // namespace
#endif

int main (int argc, char** argv)
{
#ifdef SENTROX_USB_PRELOAD
    runWithUsbPreload (argv);
#endif

    // Components, timers and async calls need JUCE started; no display is needed for them.
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
