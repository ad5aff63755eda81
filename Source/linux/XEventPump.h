#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands on to JUCE the X events that Xlib has already taken off the display's connection.

    JUCE reads X events only when the connection's socket is readable. A round trip made anywhere else (a
    repaint asking whether its shared-memory paints have finished, a property read) moves every event that
    has arrived meanwhile into Xlib's own queue, where it waits until something else comes in: in a window
    that nothing else happens to, a close request waits for good. So the queue is looked at now and then,
    and while it holds events the window is sent one more, whose arrival makes JUCE read them all. */
class XEventPump final : private juce::Timer
{
public:
    /** Looks after the events of this window, which must be on the desktop, until destroyed. */
    explicit XEventPump (juce::Component& window);
    ~XEventPump() override;

    XEventPump (const XEventPump&) = delete;
    XEventPump& operator= (const XEventPump&) = delete;

    /** How often the queue is looked at: the longest an event can wait there. */
    static constexpr int intervalMilliseconds = 100;

private:
    void timerCallback() override;

    juce::Component& window;
    unsigned long wakeAtom = 0; // the type of the event that wakes JUCE, which JUCE ignores
};
