// The updater's own window, workflow and start-up, with probes beside them that the program does not have.
// SENTROX_BENCH_MODE chooses what is measured; lines go to the file SENTROX_BENCH_REPORT names
// (BenchReport.h):
//   startup  the first painted frame, then the program quits
//   busy     the workflow's busy screen with its turning spinner and no task behind it, until SIGINT
//   road     every screen's action button pressed as soon as it can be, every screen and log line reported
//            with its time, and the message thread's gaps (a 20 ms timer); quits at "Firmware Updated"
// Anything else: the program as it is, with no probe.
#include "BenchReport.h"

#include "BuildInfo.h"
#include "FirmwareUpdaterApp.h"
#include "LogSetup.h"
#include "MainComponent.h"
#include "Product.h"
#include "look/FontSetup.h"
#include "vl/log/FileSink.h"
#include "vl/log/Level.h"
#include "vl/log/Logger.h"
#include "vl/log/SinkList.h"
#include "vl/log/StreamSink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
const juce::String programName = "Sentrox Firmware Updater";

/** Every log record of the run, with its time, beside the program's own sinks. */
class ReportSink final : public vl::log::Sink
{
public:
    explicit ReportSink (bench::Report& target) : Sink (vl::log::Info), report (target) {}

    void write (const vl::log::Record&, std::string_view message) override
    {
        auto text = juce::String (std::string (message)).replace ("\n", "\\n").substring (0, 160);
        report.write ("log", text.toStdString());
    }

private:
    bench::Report& report;
};

/** The busy screen with nothing behind it, as the workflow shows it while a task runs. */
class BusyState final : public ClonableState<BusyState>
{
public:
    using ClonableState::ClonableState;

    void enter() const override { mc->showBusy ("Checking the Wireless Module ..."); }
    std::unique_ptr<State> handle (const Event&) override { return nullptr; }
};

/** The program's window around another first state. */
class BusyWindow final : public juce::DocumentWindow
{
public:
    BusyWindow()
        : DocumentWindow (programName,
                          juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                              juce::ResizableWindow::backgroundColourId),
                          DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (
            new MainComponent ([] (MainComponent& owner) { return std::make_unique<BusyState> (&owner); }),
            true);
        setResizable (true, true);
        centreWithSize (getWidth(), getHeight());
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusyWindow)
};

/** What the scheduler says of one thread (/proc/.../schedstat): nanoseconds on a CPU and waiting for one. */
struct ThreadTimes
{
    std::int64_t runningNs = 0;
    std::int64_t waitingNs = 0;

    static ThreadTimes read (const juce::String& statFile)
    {
        ThreadTimes times;
        const auto fields = juce::StringArray::fromTokens (juce::File (statFile).loadFileAsString(), true);

        if (fields.size() >= 2)
        {
            times.runningNs = fields[0].getLargeIntValue();
            times.waitingNs = fields[1].getLargeIntValue();
        }

        return times;
    }
};

/** The gaps between the calls of a 20 ms timer on the message thread, each kept with its end time and with
    how long, within it, the message thread ran, the message thread waited for a CPU, and JUCE's timer thread
    (which wakes the message thread for timers) waited for one: a long gap in which the message thread ran
    is work on it, one in which they waited is the machine's load. */
class GapProbe final : private juce::Timer
{
public:
    GapProbe() : messageThreadStat ("/proc/self/task/" + juce::String (::gettid()) + "/schedstat")
    {
        startTimer (20);
    }

    ~GapProbe() override { stopTimer(); }

    struct Gap
    {
        std::int64_t endNs;
        double milliseconds;
        double messageRunningMs;
        double messageWaitingMs;
        double timerWaitingMs;
    };

    const std::vector<Gap>& getGaps() const noexcept { return gaps; }

private:
    static juce::String findThreadStat (const juce::String& name)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                juce::File::findDirectories))
            if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
                return entry.getFile().getChildFile ("schedstat").getFullPathName();

        return {};
    }

    void timerCallback() override
    {
        const auto now = bench::wallNanoseconds();

        // The timer thread is there once a timer runs, this one at the latest.
        if (timerThreadStat.isEmpty())
            timerThreadStat = findThreadStat ("JUCE Timer");

        const auto message = ThreadTimes::read (messageThreadStat);
        const auto timer =
            timerThreadStat.isNotEmpty() ? ThreadTimes::read (timerThreadStat) : ThreadTimes {};

        if (last != 0)
            gaps.push_back ({ now, (double) (now - last) / 1.0e6,
                              (double) (message.runningNs - lastMessage.runningNs) / 1.0e6,
                              (double) (message.waitingNs - lastMessage.waitingNs) / 1.0e6,
                              (double) (timer.waitingNs - lastTimer.waitingNs) / 1.0e6 });

        last = now;
        lastMessage = message;
        lastTimer = timer;
    }

    const juce::String messageThreadStat;
    juce::String timerThreadStat;
    std::int64_t last = 0;
    ThreadTimes lastMessage, lastTimer;
    std::vector<Gap> gaps;
};

/** Presses each screen's action button as soon as it shows enabled, and reports every change of the
    screen's texts. Looks every 5 ms; a press goes the way a mouse click's does (the button's own click). */
class RoadDriver final : private juce::Timer
{
public:
    RoadDriver (juce::Component& windowContent, bench::Report& target)
        : content (windowContent), report (target)
    {
        startTimer (5);
    }

    ~RoadDriver() override { stopTimer(); }

private:
    void timerCallback() override
    {
        juce::StringArray texts;
        juce::TextButton* action = nullptr;
        collect (content, texts, action);

        const auto screen = texts.joinIntoString (" | ");

        if (screen == lastScreen)
            return;

        lastScreen = screen;
        report.write ("screen", screen.toStdString());

        if (action == nullptr)
            return;

        const auto label = action->getButtonText();

        if (label == "Quit")
        {
            report.write ("finished");
            stopTimer();
        }
        else
        {
            report.write ("click", label.toStdString());
        }

        action->triggerClick();
    }

    static void collect (juce::Component& parent, juce::StringArray& texts, juce::TextButton*& action)
    {
        for (auto* child : parent.getChildren())
        {
            if (! child->isShowing())
                continue;

            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts.add (label->getText().upToFirstOccurrenceOf ("\n", false, false).substring (0, 60));

            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getButtonText() != "Help Center")
            {
                texts.add ("[" + button->getButtonText() + (button->isEnabled() ? "]" : " (disabled)]"));

                if (button->isEnabled())
                    action = button;
            }

            collect (*child, texts, action);
        }
    }

    juce::Component& content;
    bench::Report& report;
    juce::String lastScreen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoadDriver)
};

class BenchHostApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return programName; }
    const juce::String getApplicationVersion() override { return buildinfo::version; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        report.write ("initialise");
        mode = bench::modeFromEnvironment();
        setUpFonts();
        setupLogging();

        if (mode == "road")
        {
            // The program's two sinks as its set-up installs them, and one more that times each record.
            const auto logFile = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                     .getChildFile ("Vantorel")
                                     .getChildFile (product::current().slug + "-updater.log");
            vl::log::setSinks ({ std::make_shared<vl::log::FileSink> (logFile.getFullPathName().toStdString(),
                                                                      vl::log::Info),
                                 std::make_shared<vl::log::StaticStreamSink<std::cerr>> (vl::log::Info),
                                 std::make_shared<ReportSink> (report) });
        }

        vl::log::logger().info ("{} {} starting", getApplicationName().toStdString(),
                                getApplicationVersion().toStdString());

        if (mode == "busy")
            window = std::make_unique<BusyWindow>();
        else
            window = std::make_unique<FirmwareUpdaterApp::MainWindow> (getApplicationName());

        auto* content = window->getContentComponent();

        if (mode == "startup")
        {
            firstPaint = std::make_unique<bench::FirstPaintProbe> (report, [] { quit(); });
            firstPaint->setBounds (content->getLocalBounds());
            content->addAndMakeVisible (*firstPaint);
        }
        else if (mode == "road")
        {
            gapProbe = std::make_unique<GapProbe>();
            driver = std::make_unique<RoadDriver> (*content, report);
        }

        report.write ("window");
    }

    void shutdown() override
    {
        driver.reset();

        if (gapProbe != nullptr)
        {
            for (const auto& gap : gapProbe->getGaps())
                report.write ("gap",
                              fmt::format ("{} {:.3f} {:.3f} {:.3f} {:.3f}", gap.endNs, gap.milliseconds,
                                           gap.messageRunningMs, gap.messageWaitingMs, gap.timerWaitingMs));

            gapProbe.reset();
        }

        if (firstPaint != nullptr && firstPaint->getParentComponent() != nullptr)
            firstPaint->getParentComponent()->removeChildComponent (firstPaint.get());

        window.reset();
        firstPaint.reset();
        vl::log::logger().info ("{} closed", getApplicationName().toStdString());
        report.write ("shutdown");
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    bench::Report report;
    juce::String mode;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<bench::FirstPaintProbe> firstPaint;
    std::unique_ptr<GapProbe> gapProbe;
    std::unique_ptr<RoadDriver> driver;
};
} // namespace

START_JUCE_APPLICATION (BenchHostApp)
