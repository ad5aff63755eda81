#include "DeviceInfoEditView.h"
#include "PreparationView.h"
#include "Product.h"
#include "UpdateView.h"
#include "help/AddressPanel.h"
#include "look/Spinner.h"
#include "wrapper/ToolFailure.h"

#include "support/DetectedProduct.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"
#include "support/Screen.h"

#include <gtest/gtest.h>

using testsupport::visibleTexts;
using Texts = std::vector<std::string>;

namespace
{
juce::Component& child (juce::Component& view, int index)
{
    return *view.getChildComponent (index);
}

juce::Rectangle<int> spinnerBounds (juce::Component& view)
{
    return testsupport::findChild<Spinner> (view)->getBounds();
}

/** Counts the clicks a button hands on to its listeners, whatever else it does with them. */
struct ClickCount final : juce::Button::Listener
{
    explicit ClickCount (juce::Button& watched) : button (watched) { button.addListener (this); }
    ~ClickCount() override { button.removeListener (this); }

    void buttonClicked (juce::Button*) override { ++count; }

    juce::Button& button;
    int count = 0;
};
} // namespace

TEST (PreparationViewTest, StartsWithAnEmptyPromptAndKeepsItsChildOrder)
{
    PreparationView view ([] {});
    view.setSize (295, 450);

    // title, body, action button, spinner, help icon, help link, and the help page's address when no browser
    // opened it
    ASSERT_EQ (view.getNumChildComponents(), 7);
    EXPECT_NE (dynamic_cast<juce::Label*> (&child (view, 0)), nullptr);
    EXPECT_NE (dynamic_cast<juce::Label*> (&child (view, 1)), nullptr);
    EXPECT_NE (dynamic_cast<juce::TextButton*> (&child (view, 2)), nullptr);
    EXPECT_NE (dynamic_cast<Spinner*> (&child (view, 3)), nullptr);
    EXPECT_NE (dynamic_cast<juce::DrawableButton*> (&child (view, 4)), nullptr);
    EXPECT_NE (dynamic_cast<juce::TextButton*> (&child (view, 5)), nullptr);
    EXPECT_NE (dynamic_cast<AddressPanel*> (&child (view, 6)), nullptr);

    EXPECT_FALSE (child (view, 0).isVisible());
    EXPECT_FALSE (child (view, 3).isVisible());
    EXPECT_FALSE (child (view, 6).isVisible());
    EXPECT_EQ (visibleTexts (view), Texts ({ "[]", "[Help Center]" }));
}

TEST (PreparationViewTest, PromptAndBusyFormsAtTheWindowsSize)
{
    int presses = 0;
    PreparationView view ([&] { ++presses; });
    view.setSize (295, 450);

    view.showPrompt ("Update Firmware", "Make sure it is connected.", "Next");
    EXPECT_EQ (visibleTexts (view),
               Texts ({ "Update Firmware", "Make sure it is connected.", "[Next]", "[Help Center]" }));
    EXPECT_FALSE (testsupport::findChild<Spinner> (view)->isVisible());

    // At the view's size in the window, as the approved screens show it: the title, the body, the button at
    // its largest, the link (the last item takes what is left), the icon level with the link's centre 50 px
    // left of the middle, the spinner's place just above the button's.
    using Box = juce::Rectangle<int>;
    EXPECT_EQ (child (view, 0).getBounds(), Box (0, 0, 295, 40));
    EXPECT_EQ (child (view, 1).getBounds(), Box (0, 40, 295, 186));
    EXPECT_EQ (child (view, 2).getBounds(), Box (0, 226, 295, 60));
    EXPECT_EQ (child (view, 5).getBounds(), Box (5, 364, 295, 86));
    EXPECT_EQ (child (view, 4).getBounds(), Box (97, 395, 25, 25));
    EXPECT_EQ (spinnerBounds (view), Box (123, 178, 48, 48));

    view.showBusy ("Checking the firmware ...");
    EXPECT_EQ (visibleTexts (view), Texts ({ "Checking the firmware ...", "[Help Center]" }));
    EXPECT_TRUE (testsupport::findChild<Spinner> (view)->isTurning());

    // The help icon takes the click and does nothing with it; the action button's click reaches the callback.
    ClickCount iconClicks (dynamic_cast<juce::Button&> (child (view, 4)));
    iconClicks.button.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return iconClicks.count == 1; }));
    EXPECT_EQ (presses, 0);

    view.showPrompt ({}, "body", "Retry");
    dynamic_cast<juce::Button&> (child (view, 2)).triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return presses == 1; }));
}

// The longest failure texts (a tool's advice, the retry advice and the code) overflowed the body at the
// theme's size: the code at the bottom went under the button.
TEST (PreparationViewTest, ALongBodyGetsASmallerFontUntilItFits)
{
    PreparationView view ([] {});
    view.setSize (295, 320); // about what the window's first size leaves the view
    auto& body = dynamic_cast<juce::Label&> (child (view, 1));
    const auto heightAt = [&] (const juce::Font& font)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (
            font, body.getText(), 0, 0,
            (float) body.getBorderSize().subtractedFrom (body.getLocalBounds()).getWidth(),
            juce::Justification::centred);
        return glyphs.getBoundingBox (0, -1, true).getHeight();
    };

    view.showPrompt ("Firmware Update Failed",
                     describeToolFailure ("Error during download", product::current()) +
                         "\n\nPlease try again. If the error persists, please contact our support team "
                         "from the help center below.\n\nE006: Failed to update firmware",
                     "Retry");
    const auto fitted = body.getFont();
    // Where the text may go: some room is left between its last line and the button.
    const auto room = body.getBorderSize().subtractedFrom (body.getBounds());
    EXPECT_GE (child (view, 2).getY() - room.getBottom(), 8);
    EXPECT_LT (fitted.getHeight(), 14.0f);
    EXPECT_GT (heightAt (fitted.withHeight (fitted.getHeight() + 0.5f)), (float) room.getHeight());
    EXPECT_LE (heightAt (fitted), (float) room.getHeight());

    view.showPrompt ("Update Firmware", "Make sure it is connected.", "Next");
    EXPECT_EQ (body.getFont().getHeight(), 14.0f);
}

TEST (UpdateViewTest, ReadyAndUpdatingForms)
{
    const testsupport::DetectionUndo undo;
    int presses = 0;
    UpdateView view ([&] { ++presses; });
    view.setSize (295, 450);

    // Two rows, title, subtitle, spinner, then the action button.
    ASSERT_EQ (view.getNumChildComponents(), 6);
    EXPECT_NE (dynamic_cast<juce::TextButton*> (&child (view, 5)), nullptr);
    EXPECT_EQ (visibleTexts (view),
               Texts ({ "Device", "Sentrox", "Version to install", "(unknown)", "[...]" }));

    product::detectedProduct = &product::sentrox60();
    view.showReadyToUpdate ("1.2.0, build 7", "Update Firmware");
    EXPECT_EQ (visibleTexts (view), Texts ({ "Device", "Sentrox 60", "Version to install", "1.2.0, build 7",
                                             "[Update Firmware]" }));

    // Rows of 70 at the top, the button below the flexible space.
    using Box = juce::Rectangle<int>;
    EXPECT_EQ (child (view, 0).getBounds(), Box (0, 0, 295, 70));
    EXPECT_EQ (child (view, 1).getBounds(), Box (0, 70, 295, 70));
    auto& button = dynamic_cast<juce::Button&> (child (view, 5));
    EXPECT_EQ (button.getBounds(), Box (0, 285, 295, 58));

    view.showUpdating ("Updating the firmware ...", "Please do not disconnect.");
    EXPECT_EQ (visibleTexts (view),
               Texts ({ "Updating the firmware ...", "Please do not disconnect.", "[Updating] disabled" }));
    EXPECT_TRUE (testsupport::findChild<Spinner> (view)->isTurning());

    // Title, spinner slot (40 .. 167) and subtitle share the space above the button; the ring is centred in
    // its slot.
    EXPECT_EQ (child (view, 2).getBounds(), Box (0, 0, 295, 40));
    EXPECT_EQ (child (view, 3).getBounds(), Box (0, 167, 295, 118));
    EXPECT_EQ (spinnerBounds (view), Box (123, 79, 48, 48));
    EXPECT_EQ (button.getBounds(), Box (0, 285, 295, 58));

    // The disabled button's click is delivered (everything posted before the marker is) and does nothing.
    button.triggerClick();
    ASSERT_TRUE (testsupport::drainPosted());
    EXPECT_EQ (presses, 0);
}

TEST (UpdateViewTest, ProgressTextFollowsTheLastSubtitle)
{
    UpdateView view ([] {});
    testsupport::LogCapture log;

    view.setProgressPercent (7);
    view.showUpdating ("Updating", "Keep it connected");
    view.setProgressPercent (0);
    view.setProgressPercent (42);
    view.setProgressPercent (-1);

    EXPECT_EQ (log.take(), Texts ({ "[INFO ] setProgressPercent pct=7 subtitle='  7%'",
                                    "[INFO ] setProgressPercent pct=0 subtitle='Keep it connected  0%'",
                                    "[INFO ] setProgressPercent pct=42 subtitle='Keep it connected  42%'",
                                    "[INFO ] setProgressPercent pct=-1 subtitle='Keep it connected'" }));
    EXPECT_EQ (dynamic_cast<juce::Label&> (child (view, 3)).getText(), "Keep it connected");
}

TEST (DeviceInfoEditViewTest, CaptionValueAndTheSeparatorUnderTheValue)
{
    DeviceInfoEditView row ("Device");
    row.setValue ("A name far too long to fit into a row this narrow");
    row.setBounds (0, 0, 60, 70);

    juce::Image image (juce::Image::ARGB, 60, 70, true);
    {
        juce::Graphics g (image);
        row.paintEntireComponent (g, false);
    }

    EXPECT_EQ (child (row, 0).getBounds(), juce::Rectangle<int> (0, 0, 60, 20));
    EXPECT_EQ (child (row, 1).getBounds(), juce::Rectangle<int> (0, 25, 60, 25));

    // The line spans the whole row at y 55, in the faint line colour; nothing is painted below it.
    for (int x : { 0, 30, 59 })
    {
        const auto line = image.getPixelAt (x, 55);
        EXPECT_EQ (line.getAlpha(), 128) << x;
        EXPECT_NEAR (line.getRed(), 66, 1) << x;
        EXPECT_EQ (image.getPixelAt (x, 56).getAlpha(), 0) << x;
        EXPECT_EQ (image.getPixelAt (x, 54).getAlpha(), 0) << x;
    }
}

TEST (DeviceInfoEditViewTest, AValueOfMegabytesPaintsAsItsStartDoes)
{
    // What a version file of 10 MB puts on the ready screen.
    juce::String huge ("1.0.14, ");
    huge << juce::String::repeatedString ("junk ", 2 * 1024 * 1024);

    const auto paint = [] (const juce::String& value)
    {
        DeviceInfoEditView row ("Version to install");
        row.setValue (value);
        row.setBounds (0, 0, 335, 70);

        juce::Image image (juce::Image::ARGB, 335, 70, true);
        {
            juce::Graphics g (image);
            row.paintEntireComponent (g, false);
        }
        return std::make_pair (image, dynamic_cast<juce::Label&> (child (row, 1)).getText().length());
    };

    const auto [hugeImage, hugeHeld] = paint (huge);
    const auto [startImage, startHeld] = paint (huge.substring (0, 200));

    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 335; ++x)
            ASSERT_EQ (hugeImage.getPixelAt (x, y), startImage.getPixelAt (x, y)) << x << ", " << y;

    // Laid out whole, the text took seconds and gigabytes to paint.
    EXPECT_LT (hugeHeld, 10000);
    EXPECT_EQ (startHeld, 200);
}
