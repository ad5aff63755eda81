#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Opens a web page in the user's browser without holding up the window, and says when no browser
    took it, so that the user can be given the address instead. Message thread. */
class BrowserLaunch final : private juce::Timer
{
public:
    /** The callback runs on the message thread with the address that no browser opened. */
    explicit BrowserLaunch (std::function<void (const juce::String& address)> onNotOpened);
    ~BrowserLaunch() override;

    /** Opens the page; a press while the last page is still being handed over starts no second opener. */
    void open (const juce::String& address);

private:
    void timerCallback() override;
    void notOpened (const juce::String& why);

    std::function<void (const juce::String&)> onNotOpened;
    juce::String pending;
    int opener = 0; // the process handing the page over, while it runs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserLaunch)
};
