#include "WorkArea.h"

juce::Rectangle<int> workArea (const juce::Displays::Display& screen)
{
    // JUCE takes it from the monitor's own work area.
    return screen.userArea;
}
