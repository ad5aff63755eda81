// The baseline for the updater's start-up and memory: a bare JUCE window of its size, built from the same
// JUCE objects with the same flags, started the same way. With SENTROX_BENCH_MODE=startup it reports its
// first painted frame (BenchReport.h) and quits; otherwise it stays until closed or SIGINT.
// SENTROX_BENCH_BARE_EXTRAS adds, to tell where the updater's start-up goes, "font" (one typeface made from
// the embedded Roboto data, as the updater's theme makes its fonts) and "pictures" (the five device
// pictures decoded through the image cache, as the updater loads them at start).
#include "BenchReport.h"

#include <BinaryData.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
class Content final : public juce::Component
{
public:
    Content()
    {
        const char* extras = std::getenv ("SENTROX_BENCH_BARE_EXTRAS");
        const auto wanted = juce::StringArray::fromTokens (extras != nullptr ? extras : "", ",", "");

        if (wanted.contains ("font"))
            typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoBold_ttf,
                                                                BinaryData::RobotoBold_ttfSize);

        if (wanted.contains ("pictures"))
            for (const char* name : { "sentrox_normal_png", "sentrox_repair_png", "sentrox_ok_png",
                                      "sentrox_warning_png", "sentrox_connect_png" })
            {
                int size = 0;

                if (const auto* data = BinaryData::getNamedResource (name, size))
                    pictures.push_back (juce::ImageCache::getFromMemory (data, size));
            }

        setSize (375, 667);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (40, 40, 40)); }

private:
    juce::Typeface::Ptr typeface;
    std::vector<juce::Image> pictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

class Window final : public juce::DocumentWindow
{
public:
    Window()
        : DocumentWindow ("Bench Bare Window",
                          juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                              juce::ResizableWindow::backgroundColourId),
                          DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new Content(), true);
        setResizable (true, true);
        centreWithSize (getWidth(), getHeight());
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};

class BareWindowApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bench Bare Window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        report.write ("initialise");
        window = std::make_unique<Window>();

        if (bench::modeFromEnvironment() == "startup")
        {
            auto* content = window->getContentComponent();
            firstPaint = std::make_unique<bench::FirstPaintProbe> (report, [] { quit(); });
            firstPaint->setBounds (content->getLocalBounds());
            content->addAndMakeVisible (*firstPaint);
        }

        report.write ("window");
    }

    void shutdown() override
    {
        if (firstPaint != nullptr && firstPaint->getParentComponent() != nullptr)
            firstPaint->getParentComponent()->removeChildComponent (firstPaint.get());

        window.reset();
        firstPaint.reset();
    }

    void systemRequestedQuit() override { quit(); }

private:
    bench::Report report;
    std::unique_ptr<Window> window;
    std::unique_ptr<bench::FirstPaintProbe> firstPaint;
};
} // namespace

START_JUCE_APPLICATION (BareWindowApp)
