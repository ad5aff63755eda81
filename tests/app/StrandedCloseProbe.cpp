// A close request that Xlib took off the connection outside JUCE's event callback still reaches the window.
// Run under a private X server whose protocol atoms exist (close-window --prepare): prints "stranded" once
// the request waits in Xlib's queue with nothing left on the socket, then ends with 0 once the window was
// asked to close, 1 if it never was.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "linux/XEventPump.h"
#include "support/MessageLoop.h"

#include <poll.h>

#include <cstdio>
#include <memory>

namespace
{
class ProbeWindow final : public juce::DocumentWindow
{
public:
    ProbeWindow() : DocumentWindow ("stranded close", juce::Colours::black, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        centreWithSize (200, 200);
        setVisible (true);
    }

    void closeButtonPressed() override { closeAsked = true; }

    bool closeAsked = false;
};

bool socketReadable (Display* display)
{
    pollfd socket { ConnectionNumber (display), POLLIN, 0 };
    return ::poll (&socket, 1, 0) > 0;
}

/** A standalone application, as the updater is: JUCE then drives Xlib as it does there. */
class Probe final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "stranded close probe"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (run());
        quit();
    }

    void shutdown() override {}

private:
    static int run()
    {
        auto window = std::make_unique<ProbeWindow>();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();

        // Shown and painted, with nothing more to come from the server.
        if (! testsupport::pumpUntil ([&] { return window->isShowing() && ! socketReadable (display); }))
        {
            std::fprintf (stderr, "the window never settled\n");
            return 2;
        }

        Display* sender = XOpenDisplay (nullptr);

        if (sender == nullptr)
        {
            std::fprintf (stderr, "no second connection to the display\n");
            return 2;
        }

        XEvent close {};
        close.xclient.type = ClientMessage;
        close.xclient.window = reinterpret_cast<::Window> (window->getPeer()->getNativeHandle());
        close.xclient.message_type = XInternAtom (sender, "WM_PROTOCOLS", True);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long> (XInternAtom (sender, "WM_DELETE_WINDOW", True));
        XSendEvent (sender, close.xclient.window, False, NoEventMask, &close);
        XSync (sender, False); // the server has passed it on
        XCloseDisplay (sender);

        {
            // A round trip outside JUCE's callback, as a repaint makes, reads the request into Xlib's queue.
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            XSync (display, False);

            if (XEventsQueued (display, QueuedAlready) == 0 || socketReadable (display))
            {
                std::fprintf (stderr, "the request was not left in the queue\n");
                return 2;
            }
        }

        std::printf ("stranded\n");
        const XEventPump pump (*window);
        const auto closed = testsupport::pumpUntil ([&] { return window->closeAsked; });
        std::printf (closed ? "closed\n" : "never closed\n");
        return closed ? 0 : 1;
    }
};
} // namespace

START_JUCE_APPLICATION (Probe)
