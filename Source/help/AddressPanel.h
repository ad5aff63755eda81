#pragma once

#include "look/LookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A page's address for the user to copy where no browser opened it: a line that says so, the address
    in a field that can be selected, a "Copy" button and a "Close" link. Hidden until shown. */
class AddressPanel final : public juce::Component
{
public:
    AddressPanel();

    /** The height its texts and buttons take. */
    static constexpr int preferredHeight = 152;
    ~AddressPanel() override;

    /** Shows the panel with the address, which is selected for copying. */
    void show (const juce::String& address);

    juce::String getAddress() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Label> message;
    std::unique_ptr<juce::TextEditor> addressField;
    std::unique_ptr<juce::TextButton> copyButton;
    std::unique_ptr<juce::TextButton> closeButton;
    lookandfeel::ConnectButtonLookAndFeel connectLookAndFeel;
    lookandfeel::UrlButtonLookAndFeel urlLookAndFeel;
    lookandfeel::WrappedTextLookAndFeel wrappedTextLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AddressPanel)
};
