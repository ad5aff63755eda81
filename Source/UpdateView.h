#pragma once

#include "DeviceInfoEditView.h"
#include "look/LookAndFeels.h"
#include "look/Spinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The ready screen (the device and the version to install, one action button) or the updating screen
    (title, spinner, subtitle with the percentage, a disabled button). */
class UpdateView final : public juce::Component
{
public:
    /** The callback runs when the action button is pressed. */
    explicit UpdateView (std::function<void()> onAction);
    ~UpdateView() override;

    /** The ready form: the current model's name, the version text and an enabled button. */
    void showReadyToUpdate (const juce::String& version, const juce::String& buttonText);

    /** The updating form: title, spinner, subtitle and the disabled "Updating" button. */
    void showUpdating (const juce::String& title, const juce::String& subtitle);

    /** Shows the percentage behind the last subtitle; a negative one shows the bare subtitle. */
    void setProgressPercent (int percent);

    void resized() override;

private:
    std::vector<std::unique_ptr<DeviceInfoEditView>> infoRows;
    std::unique_ptr<juce::TextButton> actionButton;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> subtitleLabel;
    std::unique_ptr<Spinner> spinner;
    juce::String subtitleText;
    lookandfeel::ConnectButtonLookAndFeel connectLookAndFeel;
    lookandfeel::WrappedTextLookAndFeel wrappedTextLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateView)
};
