/*
 * Builds a small overlay that stays hidden until show() fills in an address and brings it forward.
 * The text field is the one store of that address: the copy button and getAddress() both read it
 * from there. Closing only hides the panel, so the address remains until the next show() replaces
 * it.
 */
#include "AddressPanel.h"

#include "ViewParts.h"
#include "look/Theme.h"

namespace
{
constexpr float cornerSize = 10.0f;
// The heights, two gaps and two margins add up to preferredHeight in the header: 12 + 40 + 8 + 40
// + 8 + 32 + 12 = 152. That is a literal, so change it along with these.
constexpr int margin = 12;
constexpr int messageHeight = 40;
constexpr int fieldHeight = 40; // two lines: a long address breaks where it must
constexpr int buttonHeight = 32;
constexpr int gap = 8;
} // namespace

AddressPanel::AddressPanel()
{
    message = viewparts::makeCentredLabel (theme::fontMedium14(), theme::grey240, getWidth(), messageHeight);
    message->setLookAndFeel (&wrappedTextLookAndFeel);
    message->setText ("No web browser could be opened. The Help Center's address:",
                      juce::dontSendNotification);
    addAndMakeVisible (*message);

    addressField = std::make_unique<juce::TextEditor>();
    addressField->setMultiLine (true, true);
    addressField->setReadOnly (true);
    addressField->setCaretVisible (false);
    // A TextEditor applies its font to text inserted afterwards, so this has to precede the
    // setText() in show().
    addressField->setFont (theme::fontRegular16().withHeight (14.0f));
    addressField->setJustification (juce::Justification::centred);
    addressField->setColour (juce::TextEditor::backgroundColourId, juce::Colour (40, 40, 40));
    addressField->setColour (juce::TextEditor::textColourId, theme::grey240);
    addressField->setColour (juce::TextEditor::outlineColourId, theme::greyLine);
    addressField->setColour (juce::TextEditor::focusedOutlineColourId, theme::grey130);
    addressField->setColour (juce::TextEditor::highlightColourId, theme::grey130.withAlpha (0.6f));
    addAndMakeVisible (*addressField);

    copyButton = viewparts::makeActionButton (
        "Copy", connectLookAndFeel,
        [this]
        {
            // Reads the field at the press, so it copies the address shown last. The "Copied"
            // caption stays until show() resets it.
            juce::SystemClipboard::copyTextToClipboard (addressField->getText());
            copyButton->setButtonText ("Copied");
        },
        getWidth());
    addAndMakeVisible (*copyButton);

    closeButton = std::make_unique<juce::TextButton> ("Close");
    closeButton->setColour (juce::TextButton::textColourOffId, theme::grey210);
    closeButton->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton->setLookAndFeel (&urlLookAndFeel);
    closeButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton->onClick = [this] { setVisible (false); };
    addAndMakeVisible (*closeButton);

    // Adding this panel to a parent with addAndMakeVisible() would undo this.
    setVisible (false);
}

AddressPanel::~AddressPanel()
{
    // The look-and-feels are declared after these widgets and destroyed first, so they are
    // detached here.
    message->setLookAndFeel (nullptr);
    copyButton->setLookAndFeel (nullptr);
    closeButton->setLookAndFeel (nullptr);
}

void AddressPanel::show (const juce::String& address)
{
    addressField->setText (address, false);
    // Selects what was just set, so it must follow setText().
    addressField->selectAll();
    copyButton->setButtonText ("Copy");
    setVisible (true);
    // Raises the panel above its siblings without taking the keyboard focus.
    toFront (false);
}

juce::String AddressPanel::getAddress() const
{
    return addressField->getText();
}

void AddressPanel::paint (juce::Graphics& g)
{
    // The corners outside the rounding stay unpainted and show what lies behind.
    g.setColour (theme::grey69);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
}

void AddressPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    message->setBounds (area.removeFromTop (messageHeight));
    area.removeFromTop (gap);
    addressField->setBounds (area.removeFromTop (fieldHeight));
    area.removeFromTop (gap);
    auto buttons = area.removeFromTop (buttonHeight);
    // Each half loses 4 pixels per side, leaving a gap of 8 between the buttons: at a panel width
    // of 324 the row is 300 wide and each button 142. With an odd width, the right half gets the
    // extra pixel.
    copyButton->setBounds (buttons.removeFromLeft (buttons.getWidth() / 2).reduced (gap / 2, 0));
    closeButton->setBounds (buttons.reduced (gap / 2, 0));
}
