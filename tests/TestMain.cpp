#include "support/ProcessState.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#ifdef SENTROX_USB_PRELOAD
#include "simulator/UsbPreload.h"
#endif

int main (int argc, char** argv)
{
#ifdef SENTROX_USB_PRELOAD
    sim::runWithUsbPreload (SENTROX_USB_PRELOAD, argv);
#endif

    // Components, timers and async calls need JUCE started; no display is needed for them.
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    auto* check = new testsupport::ProcessStateCheck; // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append (check);
    const auto result = RUN_ALL_TESTS();
    return result != 0 || check->offenderCount() != 0 ? 1 : 0;
}
