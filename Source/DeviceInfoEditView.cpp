#include "DeviceInfoEditView.h"

#include "look/Theme.h"

DeviceInfoEditView::DeviceInfoEditView (const juce::String& caption)
{
    captionLabel = std::make_unique<juce::Label>();
    captionLabel->setColour (juce::Label::textColourId, theme::grey115);
    captionLabel->setFont (theme::fontBold14());
    captionLabel->setText (caption, juce::dontSendNotification);
    addAndMakeVisible (*captionLabel);

    valueLabel = std::make_unique<juce::Label>();
    valueLabel->setColour (juce::Label::textColourId, theme::grey210);
    valueLabel->setFont (theme::fontRegular16());
    addAndMakeVisible (*valueLabel);
}

namespace
{
// The value shows on one line, cut with an ellipsis where it stops fitting. A label lays its whole text out
// for that, which for a version file of megabytes takes seconds and gigabytes; no window is wide enough to
// show more than this many characters.
constexpr int longestValue = 4096;
} // namespace

void DeviceInfoEditView::setValue (const juce::String& text)
{
    valueLabel->setText (text.substring (0, longestValue), juce::dontSendNotification);
}

void DeviceInfoEditView::paint (juce::Graphics& g)
{
    g.setColour (theme::greyLine);
    g.fillRect (0, valueLabel->getBottom() + 5, getWidth(), 1);
}

void DeviceInfoEditView::resized()
{
    captionLabel->setBounds (0, 0, getWidth(), 20);
    valueLabel->setBounds (0, captionLabel->getBottom() + 5, getWidth(), 25);
}
