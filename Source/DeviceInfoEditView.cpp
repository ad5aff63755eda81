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

void DeviceInfoEditView::setValue (const juce::String& text)
{
    valueLabel->setText (text, juce::dontSendNotification);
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
