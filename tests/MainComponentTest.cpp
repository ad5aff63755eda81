/*
 * Drives a real MainComponent without a window on the desktop and checks what it shows: which view
 * and picture are up, the layout, the smallest size, the toast, the button events and the painted
 * background. Tests built with makeComponent start from a state that does nothing, so what changes
 * on screen comes from the calls the test makes. The helpers reach the component's parts by child
 * index, so they depend on the order in which MainComponent adds its children. Work that goes
 * through the message queue, such as clicks, shows its result only after the test pumps messages.
 * The last part walks the component tree and reports texts and buttons that are cut off at the
 * minimum size.
 */
#include "MainComponent.h"
#include "Product.h"
#include "look/MessageToast.h"

#include "support/DetectedProduct.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"
#include "support/Screen.h"

#include <gtest/gtest.h>

using testsupport::visibleTexts;
using Texts = std::vector<std::string>;

namespace
{
/** A first state that shows nothing, so each test drives the screen itself. */
class QuietState final : public ClonableState<QuietState>
{
public:
    using ClonableState::ClonableState;
    // Null means no next state, so an event that arrives during a test cannot replace the screen
    // under test.
    std::unique_ptr<State> handle (const Event&) override { return nullptr; }
};

// MainComponent takes a function rather than a finished state, because a state needs a pointer to
// its owner and the owner does not exist until its constructor runs.
std::unique_ptr<MainComponent> makeComponent()
{
    return std::make_unique<MainComponent> ([] (MainComponent& owner)
                                            { return std::make_unique<QuietState> (&owner); });
}

/** The children in the order they were added: picture, preparation view, update view, toast. */
juce::Component& child (MainComponent& mc, int index)
{
    // getChildComponent gives null for an index out of range, so the index must be 0 to 3 here.
    return *mc.getChildComponent (index);
}

juce::ImageComponent& picture (MainComponent& mc)
{
    // Cast by reference, so a changed child order throws std::bad_cast instead of handing back the
    // wrong component.
    return dynamic_cast<juce::ImageComponent&> (child (mc, 0));
}

// Compares identity, not content: juce::Image is a shared handle, and two handles are the same
// picture when they point to the same pixel data. Two invalid images both hold null and would
// count as equal, so a test that needs a real picture also checks isValid().
bool samePicture (const juce::Image& a, const juce::Image& b)
{
    return a.getPixelData() == b.getPixelData();
}

// Calls the component's own paint() and not its children's, so the result is the bare background.
// The image starts out cleared, so a pixel left unpainted would be transparent.
juce::Image paint (MainComponent& mc)
{
    juce::Image image (juce::Image::ARGB, mc.getWidth(), mc.getHeight(), true);
    juce::Graphics g (image);
    mc.paint (g);
    return image;
}
} // namespace

TEST (MainComponentTest, StartsOnThePreparationViewWithTheNormalPictureAndAClearToast)
{
    auto mc = makeComponent();

    ASSERT_EQ (mc->getNumChildComponents(), 4);
    EXPECT_EQ (mc->getBounds(), juce::Rectangle<int> (0, 0, 375, 667));
    EXPECT_NE (dynamic_cast<PreparationView*> (&child (*mc, 1)), nullptr);
    EXPECT_NE (dynamic_cast<UpdateView*> (&child (*mc, 2)), nullptr);
    EXPECT_TRUE (child (*mc, 1).isVisible());
    EXPECT_FALSE (child (*mc, 2).isVisible());

    auto& toast = dynamic_cast<MessageToast&> (child (*mc, 3));
    EXPECT_TRUE (toast.isVisible());
    // The toast stays a visible component and is hidden by its alpha alone, so isVisible() does
    // not tell whether the user can see it.
    EXPECT_EQ (toast.getAlpha(), 0.0f);

    EXPECT_EQ (mc->getLoadedImagePrefix(), "sentrox");
    EXPECT_TRUE (samePicture (picture (*mc).getImage(), mc->getDeviceImage (DeviceImageKind::normal)));
}

TEST (MainComponentTest, TheFirstFrameShowsThePictureLastAskedForBeforeIt)
{
    auto mc = makeComponent();
    mc->showPrompt (DeviceImageKind::repair, "Title", "Body", "Next");
    // The second prompt replaces the first before anything is drawn; the repair picture must not
    // turn up in the first frame.
    mc->showPrompt (DeviceImageKind::warning, "Title", "Body", "Next");

    const auto firstFrame = mc->createComponentSnapshot (mc->getLocalBounds());
    const auto shown = picture (*mc).getImage();
    ASSERT_TRUE (shown.isValid());
    EXPECT_TRUE (samePicture (shown, mc->getDeviceImage (DeviceImageKind::warning)));

    // Drawn in that frame already, not in a later one.
    const auto secondFrame = mc->createComponentSnapshot (mc->getLocalBounds());
    const auto area = picture (*mc).getBounds();
    // Every seventh pixel is enough to notice a missing picture and keeps the loops short: at a
    // width of 295, x runs 40, 47 and so on up to 334. A picture that arrived one frame late would
    // make the two frames differ here.
    for (int y = area.getY(); y < area.getBottom(); y += 7)
        for (int x = area.getX(); x < area.getRight(); x += 7)
            ASSERT_EQ (firstFrame.getPixelAt (x, y), secondFrame.getPixelAt (x, y)) << x << ", " << y;
}

TEST (MainComponentTest, LayoutSharesTheAreaBelowTheTopMarginAndKeepsTheToastOutOfIt)
{
    auto mc = makeComponent();
    // JUCE calls resized() only when the size changes, so a direct call is the way to run the
    // layout again at the starting size.
    mc->resized();

    // 375 x 667: picture, gap and view share 295 x 617 from (40, 50).
    const auto pictureBounds = picture (*mc).getBounds();
    const auto viewBounds = child (*mc, 1).getBounds();
    EXPECT_EQ (pictureBounds.getPosition(), juce::Point<int> (40, 50));
    EXPECT_EQ (pictureBounds.getWidth(), 295);
    EXPECT_EQ (viewBounds.getX(), 40);
    EXPECT_EQ (viewBounds.getWidth(), 295);
    EXPECT_EQ (viewBounds.getBottom(), 667);
    // The minimums add up to 250 + 20 + 300 = 570 of the 617 available, so the test leaves open
    // who gets the other 47. It fixes the outer edges and the least sizes.
    EXPECT_GE (viewBounds.getY() - pictureBounds.getBottom(), 20);
    EXPECT_GE (pictureBounds.getHeight(), 250);
    EXPECT_GE (viewBounds.getHeight(), 300);
    // The toast reaches from y 40 to 120 and so lies over the picture, which starts at 50; it
    // takes no share of the height.
    EXPECT_EQ (child (*mc, 3).getBounds(), juce::Rectangle<int> (40, 40, 295, 80));

    // The update view takes the same place once it is the visible one; the hidden one keeps its bounds.
    mc->showReadyToUpdate ("1.0", "Update Firmware");
    // Nothing was resized since the view was hidden, so switching views has to run the layout
    // itself.
    EXPECT_EQ (child (*mc, 2).getBounds(), viewBounds);
    mc->setSize (375, 800);
    EXPECT_EQ (child (*mc, 1).getBounds(), viewBounds);
    EXPECT_EQ (child (*mc, 2).getBottom(), 800);
    // The width comes from the window, 375 - 2 * 40 = 295, while the height stays 80 however tall
    // the window gets.
    EXPECT_EQ (child (*mc, 3).getBounds(), juce::Rectangle<int> (40, 40, 295, 80));
}

TEST (MainComponentTest, TooSmallAWindowComesBackToTheMinimumSize)
{
    auto mc = makeComponent();

    // Pairs of the size asked for and the size kept. Width and height are limited separately: 100
    // x 700 becomes 300 x 700. The last pair asks for exactly the minimum, which must be accepted
    // as it is.
    const std::pair<juce::Point<int>, juce::Point<int>> cases[] = {
        { { 150, 300 }, { 300, 490 } },
        { { 100, 700 }, { 300, 700 } },
        { { 400, 100 }, { 400, 490 } },
        { { 300, 490 }, { 300, 490 } },
    };

    for (const auto& [asked, kept] : cases)
    {
        mc->setSize (asked.x, asked.y);
        // The component sits at (0, 0), so its bottom right corner equals its size.
        EXPECT_EQ (mc->getBounds().getBottomRight(), kept) << asked.toString();
    }

    // Relies on the last case leaving the window 300 wide: 300 - 2 * 40 = 220.
    EXPECT_EQ (child (*mc, 3).getBounds(), juce::Rectangle<int> (40, 40, 220, 80));
}

TEST (MainComponentTest, ViewApiSwitchesViewsAndPictures)
{
    auto mc = makeComponent();
    // Kept as handles to the loaded pictures, so the later checks compare against the same pixel
    // data.
    const auto normal = mc->getDeviceImage (DeviceImageKind::normal);
    const auto warning = mc->getDeviceImage (DeviceImageKind::warning);
    ASSERT_TRUE (normal.isValid());
    ASSERT_TRUE (warning.isValid());

    mc->showPrompt (DeviceImageKind::warning, "Unsupported Device", "Please reconnect.", "Retry");
    EXPECT_TRUE (samePicture (picture (*mc).getImage(), warning));
    EXPECT_EQ (visibleTexts (*mc),
               Texts ({ "Unsupported Device", "Please reconnect.", "[Retry]", "[Help Center]" }));

    mc->showUpdating ("Updating the firmware ...", "Please wait");
    mc->setProgressPercent (42);
    EXPECT_TRUE (samePicture (picture (*mc).getImage(), normal));
    // In these lists a button stands in brackets, with a suffix when it is disabled. The
    // percentage is appended to the body text and is not a text of its own.
    EXPECT_EQ (visibleTexts (*mc),
               Texts ({ "Updating the firmware ...", "Please wait  42%", "[Updating] disabled" }));

    mc->showReadyToUpdate ("1.3.0", "Update Firmware");
    mc->showPrompt (DeviceImageKind::warning, "t", "b", "x");
    // Going away and back with the same arguments must leave nothing behind from the update shown
    // earlier: no percentage, and the button enabled again.
    mc->showReadyToUpdate ("1.3.0", "Update Firmware");
    EXPECT_EQ (visibleTexts (*mc),
               Texts ({ "Device", "Sentrox", "Version to install", "1.3.0", "[Update Firmware]" }));

    // Busy keeps whatever picture is up.
    mc->showBusy ("Checking the firmware ...");
    // The last prompt had put up the warning picture, so finding the normal one also shows that
    // showReadyToUpdate set it back.
    EXPECT_TRUE (samePicture (picture (*mc).getImage(), normal));
    EXPECT_TRUE (child (*mc, 1).isVisible());
    EXPECT_FALSE (child (*mc, 2).isVisible());
    EXPECT_EQ (visibleTexts (*mc), Texts ({ "Checking the firmware ...", "[Help Center]" }));

    mc->showToast ("Cannot detect the device!", 5000);
    auto& toast = dynamic_cast<MessageToast&> (child (*mc, 3));
    EXPECT_EQ (toast.getText(), "Cannot detect the device!");
    // The text is there at once, but full opacity is waited for while messages run.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return toast.getAlpha() == 1.0f; }));
}

TEST (MainComponentTest, ActionButtonsPostButtonClicked)
{
    struct CountingState final : ClonableState<CountingState>
    {
        CountingState (MainComponent* owner, int& count) : ClonableState (owner), clicks (&count) {}
        std::unique_ptr<State> handle (const Event& event) override
        {
            *clicks += dynamic_cast<const ButtonClicked*> (&event) != nullptr ? 1 : 0;
            return nullptr;
        }
        // A pointer to the test's counter, so a clone of this state adds to the same count.
        int* clicks;
    };

    // Declared before the component so that it outlives the states that write to it.
    int clicks = 0;
    MainComponent mc ([&] (MainComponent& owner)
                      { return std::make_unique<CountingState> (&owner, clicks); });

    mc.showPrompt (DeviceImageKind::connect, {}, "body", "Next");
    // Index 2 here and 5 below are the buttons' places among their view's children; a child added
    // in front of one shifts it. triggerClick only posts a message, so both clicks are handled in
    // the pump at the end, when the preparation view is already hidden.
    dynamic_cast<juce::Button*> (testsupport::findChild<PreparationView> (mc)->getChildComponent (2))
        ->triggerClick();
    mc.showReadyToUpdate ("1.0", "Update Firmware");
    dynamic_cast<juce::Button*> (testsupport::findChild<UpdateView> (mc)->getChildComponent (5))
        ->triggerClick();

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return clicks == 2; }));
}

TEST (MainComponentTest, ConnectPictureWithNoDeviceStaysTheSentroxOne)
{
    auto mc = makeComponent();
    const auto before = mc->getDeviceImage (DeviceImageKind::connect);
    ASSERT_TRUE (before.isValid());

    // With no product detected both refreshes must leave the picture alone. The check is by
    // identity, so an equal picture with pixel data of its own would fail.
    mc->refreshConnectImage();
    mc->refreshDeviceImages();

    EXPECT_EQ (product::detectedProduct.load(), nullptr);
    EXPECT_TRUE (samePicture (mc->getDeviceImage (DeviceImageKind::connect), before));
    EXPECT_EQ (mc->getLoadedImagePrefix(), "sentrox");
}

TEST (MainComponentTest, AModelWithoutPicturesEmptiesThePictureArea)
{
    // detectedProduct is global, and other tests expect it to be null. The guard comes before the
    // component so that it is destroyed after it.
    const testsupport::DetectionUndo undo;
    auto mc = makeComponent();
    product::detectedProduct = &product::tovikDuo();

    // The connect picture is refreshed on its own and is valid even for this model; the prefix and
    // the other pictures follow with refreshDeviceImages.
    mc->refreshConnectImage();
    EXPECT_TRUE (mc->getDeviceImage (DeviceImageKind::connect).isValid());

    mc->refreshDeviceImages();
    EXPECT_EQ (mc->getLoadedImagePrefix(), "tovik_duo");
    mc->showPrompt (DeviceImageKind::repair, "Enter Firmware Update Mode", "Hold the buttons.", "Next");
    // The area must go empty and not keep a picture of the model shown before, while its top stays
    // at the usual margin.
    EXPECT_FALSE (picture (*mc).getImage().isValid());
    EXPECT_EQ (picture (*mc).getY(), 50);
}

TEST (MainComponentTest, BackgroundGradientIsMadeOnceAtTheFirstPaint)
{
    auto mc = makeComponent();

    const auto first = paint (*mc);
    EXPECT_EQ (first.getPixelAt (0, 0), juce::Colour (60, 60, 60));
    EXPECT_EQ (first.getPixelAt (374, 210), juce::Colour (23, 23, 23));

    // A gradient rebuilt for the new size would reach its outer colour only at (600, 240).
    mc->setSize (600, 800);
    const auto later = paint (*mc);
    EXPECT_EQ (later.getPixelAt (0, 0), juce::Colour (60, 60, 60));
    // Measured from the corner, (600, 240) is about 646 away, but (380, 210) is about 434 and
    // (599, 0) is 599. Both points would still be lighter in a rebuilt gradient, whereas the first
    // one has already ended there.
    EXPECT_EQ (later.getPixelAt (380, 210), juce::Colour (23, 23, 23));
    EXPECT_EQ (later.getPixelAt (599, 0), juce::Colour (23, 23, 23));
}

namespace
{
/** Where something the user must see lies off the window, or a text does not fit its place; empty when
    everything shows. */
std::string whatDoesNotShow (const juce::Component& root, const juce::Component& within)
{
    std::string problems;

    for (auto* child : root.getChildren())
    {
        // Skipping a hidden child skips everything inside it too, so the view that is not up is
        // never measured.
        if (! child->isVisible() || dynamic_cast<const MessageToast*> (child) != nullptr)
            continue;

        // Converted to the coordinates of the outermost component, which the recursion passes on
        // unchanged, so nested children are measured against the whole window.
        const auto area = within.getLocalArea (child, child->getLocalBounds());
        const auto* label = dynamic_cast<const juce::Label*> (child);
        const auto* button = dynamic_cast<const juce::Button*> (child);
        const auto name = label != nullptr    ? "label \"" + label->getText().toStdString() + "\""
                          : button != nullptr ? "button \"" + button->getButtonText().toStdString() + "\""
                                              : std::string();

        // A label without text falls to the else branch and adds nothing, as with the empty title
        // of the connect screen.
        if ((label != nullptr && label->getText().isNotEmpty()) || button != nullptr)
        {
            // The test for an empty area is separate because a label squeezed to zero size can
            // still lie inside the window.
            if (area.isEmpty() || ! within.getLocalBounds().contains (area))
                problems += name + " at " + area.toString().toStdString() + "; ";

            if (label != nullptr)
            {
                juce::GlyphArrangement glyphs;
                const auto inner = label->getBorderSize().subtractedFrom (label->getLocalBounds());
                // Wraps the text at the label's inner width, without its border, to learn how tall
                // it becomes. Only the height is used, so the position and the justification do
                // not matter.
                glyphs.addJustifiedText (label->getFont(), label->getText(), 0.0f, 0.0f,
                                         (float) inner.getWidth(), juce::Justification::centred);

                // The range 0 to -1 takes in all glyphs. One pixel of slack absorbs rounding: an
                // inner height of 40 accepts text up to 41 high.
                if (glyphs.getBoundingBox (0, -1, true).getHeight() > (float) inner.getHeight() + 1.0f)
                    problems += name + " does not fit its " + inner.toString().toStdString() + "; ";
            }
        }
        else
        {
            problems += whatDoesNotShow (*child, within);
        }
    }

    return problems;
}

// Put together like FailureState::failureText does it: detail, advice and code line with blank
// lines between. It is a copy, so longer wording there must be repeated here by hand.
const std::string longestDetail =
    "The update did not complete. Keep the device connected with a good data cable (directly, no USB hub), "
    "restart the device, re-enter update mode, and run the update again. If it still fails, restart your "
    "computer; if the problem persists, contact support with the log.\n\nPlease try again. If the error "
    "persists, please contact our support team from the help center below.\n\nE006: Failed to update "
    "firmware";

/** Every form a screen takes, from the longest texts the workflow shows. */
const std::vector<std::pair<const char*, std::function<void (MainComponent&)>>> everyScreen {
    { "connect",
      [] (MainComponent& mc)
      {
          mc.showPrompt (
              DeviceImageKind::connect, {},
              "1. Plug in the power cord and turn on your Tovik Stage.\n2. Connect your Tovik Stage "
              "to this computer using a USB-C cable, then press \"Next.\"",
              "Next");
      } },
    { "instructions",
      [] (MainComponent& mc)
      {
          mc.showPrompt (
              DeviceImageKind::repair, "Enter Firmware Update Mode",
              "Power off the Sentrox 60. Then power it on while holding the PAIR button on the rear "
              "panel. Keep holding until the Wi-Fi LED and Bluetooth LED blink white, then release "
              "the button and continue to the next step.",
              "Next");
      } },
    { "failure", [] (MainComponent& mc)
      { mc.showPrompt (DeviceImageKind::warning, "Firmware Update Failed", longestDetail, "Retry"); } },
    { "busy", [] (MainComponent& mc) { mc.showBusy ("Entering firmware update mode ..."); } },
    { "ready", [] (MainComponent& mc) { mc.showReadyToUpdate ("1.0.14", "Update Wireless Module"); } },
    { "updating",
      [] (MainComponent& mc)
      {
          mc.showUpdating (
              "Updating the Wireless Module ...",
              "Please do not disconnect the USB-C cable, or turn off Tovik Stage or PC/Mac during "
              "the update process.");
          // Comes after showUpdating because the percentage lengthens the body text, which is the
          // form that has to fit.
          mc.setProgressPercent (45);
      } },
};
} // namespace

TEST (MainComponentTest, EveryScreenShowsWholeAtTheLeastSize)
{
    auto mc = makeComponent();
    // Far below the limit, so the component ends at its own minimum; the assertion stops the test
    // if it does not.
    mc->setSize (1, 1);
    ASSERT_EQ (mc->getBounds().getBottomRight(),
               juce::Point<int> (MainComponent::minimumWidth, MainComponent::minimumHeight));

    for (const auto& [screen, show] : everyScreen)
    {
        show (*mc);
        // Comparing with an empty string makes a failure print the list of problems. One component
        // goes through the screens in turn, as in a real run.
        EXPECT_EQ (whatDoesNotShow (*mc, *mc), "") << screen;
    }
}
