#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands on to JUCE the X events that Xlib has already taken off the display's connection.

    JUCE reads X events only when the connection's socket is readable. A round trip made anywhere else (a
    repaint asking whether its shared-memory paints have finished, a property read) moves every event that
    has arrived meanwhile into Xlib's own queue, where it waits until something else comes in: in a window
    that nothing else happens to, a close request waits for good. So the queue is looked at on every tenth
    refresh of the window, the tick that JUCE repaints by anyway, and while it holds events the window is
    sent one more, whose arrival makes JUCE read them all. */
class XEventPump final
{
public:
    /** Looks after the events of this window until destroyed; the window must outlive it. */
    explicit XEventPump (juce::Component& window);

    XEventPump (const XEventPump&) = delete;
    XEventPump& operator= (const XEventPump&) = delete;

private:
    void handOn();

    static constexpr unsigned refreshesPerLook = 10;

    juce::Component& window;
    unsigned long wakeAtom = 0; // the type of the event that wakes JUCE, which JUCE ignores
    unsigned refreshes = 0;
    juce::VBlankAttachment refresh;
};
