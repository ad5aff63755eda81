#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A rounded message panel that fades in, stays for a given time and fades out again.

    It starts as a fully transparent child, so the parent may add it visible from the start. */
class MessageToast final : public juce::Component, private juce::Timer
{
public:
    MessageToast();
    ~MessageToast() override;

    /** Replaces the shown text at once, without notifying anyone. */
    void setText (const juce::String& text);

    /** The text the toast shows. */
    juce::String getText() const;

    /** Fades the toast in and keeps it for the given time, counted from this call, before it fades out.
        Calling it again while shown restarts that time. */
    void showFor (int milliseconds);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    std::unique_ptr<juce::Label> label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageToast)
};
