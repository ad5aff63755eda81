#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** One caption/value row of the ready screen, with a faint line under the value. Display only. */
class DeviceInfoEditView final : public juce::Component
{
public:
    explicit DeviceInfoEditView (const juce::String& caption);

    /** Shows the text as the row's value. */
    void setValue (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Label> captionLabel;
    std::unique_ptr<juce::Label> valueLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceInfoEditView)
};
