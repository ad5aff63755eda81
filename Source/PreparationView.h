#pragma once

#include "help/AddressPanel.h"
#include "help/BrowserLaunch.h"
#include "look/LookAndFeels.h"
#include "look/Spinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The prompt screen (title, body, one action button) or the busy screen (a status line over a turning
    ring), always with the "Help Center" link to the current model's help page. */
class PreparationView final : public juce::Component
{
public:
    /** The callback runs when the action button is pressed. */
    explicit PreparationView (std::function<void()> onAction);
    ~PreparationView() override;

    /** The busy form: only the status line and the spinner. */
    void showBusy (const juce::String& status);

    /** The prompt form: title, body and the action button with the given text. */
    void showPrompt (const juce::String& title, const juce::String& body, const juce::String& buttonText);

    /** The help page's address, over the texts, for the user to copy where no browser opened it. */
    void showHelpAddress (const juce::String& address);

    void resized() override;

private:
    void fitBody();

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> bodyLabel;
    std::unique_ptr<juce::TextButton> actionButton;
    juce::DrawableImage helpIcon;
    std::unique_ptr<juce::DrawableButton> helpIconButton;
    std::unique_ptr<juce::TextButton> helpButton;
    std::unique_ptr<Spinner> spinner;
    lookandfeel::ConnectButtonLookAndFeel connectLookAndFeel;
    lookandfeel::UrlButtonLookAndFeel urlLookAndFeel;
    lookandfeel::WrappedTextLookAndFeel wrappedTextLookAndFeel;
    std::unique_ptr<AddressPanel> helpAddress;
    BrowserLaunch browser { [this] (const juce::String& address) { showHelpAddress (address); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreparationView)
};
