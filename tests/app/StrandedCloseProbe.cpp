// A close request that Xlib took off the connection outside JUCE's event callback still reaches the window.
// stranded-close-probe CLOSE-WINDOW, under a private X server whose protocol atoms exist (close-window
// --prepare): prints "stranded" once the request waits in Xlib's queue with nothing left on the socket, then
// ends with 0 once the window was asked to close, 1 if it never was.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "linux/XEventPump.h"
#include "support/MessageLoop.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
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

    void initialise (const juce::String& commandLine) override
    {
        setApplicationReturnValue (run (commandLine.unquoted()));
        quit();
    }

    void shutdown() override {}

private:
    static int run (const juce::String& closeWindow)
    {
        auto window = std::make_unique<ProbeWindow>();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();

        // Shown and painted, with nothing more to come from the server.
        if (! testsupport::pumpUntil ([&] { return window->isShowing() && ! socketReadable (display); }))
        {
            std::fprintf (stderr, "the window never settled\n");
            return 2;
        }

        // The helper presses the close button from a connection of its own, which it syncs as it closes:
        // once it has ended, the server has passed the request on.
        const auto windowId = juce::String (
            static_cast<juce::uint64> (reinterpret_cast<::Window> (window->getPeer()->getNativeHandle())));

        if (std::system ((closeWindow.quoted() + " " + windowId).toRawUTF8()) != 0)
        {
            std::fprintf (stderr, "the close button could not be pressed\n");
            return 2;
        }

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
