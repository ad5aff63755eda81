/*
 * Builds one view with two forms, busy and prompt, which share their children and differ in which
 * of them are visible and in the texts. showBusy and showPrompt set the visibility of every child
 * that varies, so either can follow the other. fitBody runs whenever the body's text or bounds
 * change and shrinks the font until the text fits. The address panel lies over the texts from
 * showHelpAddress until the next form is shown.
 */
#include "PreparationView.h"

#include "Product.h"
#include "ViewParts.h"
#include "look/ResourceImage.h"
#include "look/Theme.h"

namespace
{
constexpr float smallestBodyFontHeight = 10.0f;
constexpr int bodyGapAbove = 10;

// Height of the text once wrapped to the width, so a narrower area gives a larger result. The
// count of -1 takes in the glyphs up to the end, and true counts white space as well.
float heightOf (const juce::String& text, const juce::Font& font, float width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, 0.0f, width, juce::Justification::centred);
    return glyphs.getBoundingBox (0, -1, true).getHeight();
}
} // namespace

PreparationView::PreparationView (std::function<void()> onAction)
{
    // The view has no size yet, so getWidth() is 0 throughout the constructor and resized gives
    // the real widths. The buttons' heights do matter: resized reads them as preferred sizes.
    titleLabel = viewparts::makeCentredLabel (theme::fontBold18(), theme::grey230, getWidth(), 40);
    addChildComponent (*titleLabel);

    bodyLabel = viewparts::makeCentredLabel (theme::fontMedium14(), theme::grey210, getWidth(), 40);
    bodyLabel->setLookAndFeel (&wrappedTextLookAndFeel);
    // Room between the last line and the button below.
    bodyLabel->setBorderSize ({ 1, 5, bodyGapAbove, 5 });
    addAndMakeVisible (*bodyLabel);

    actionButton = viewparts::makeActionButton ({}, connectLookAndFeel, std::move (onAction), getWidth());
    addAndMakeVisible (*actionButton);

    spinner = std::make_unique<Spinner>();
    spinner->setSize (getWidth(), getHeight());
    addChildComponent (*spinner);

    helpIcon.setImage (loadResourceImage ("help_icon_png"));
    helpIconButton =
        std::make_unique<juce::DrawableButton> ("Help Center", juce::DrawableButton::ImageFitted);
    helpIconButton->setImages (&helpIcon);
    helpIconButton->setSize (getWidth(), 40);
    // The icon belongs to the link: a click on it goes through to the "Help Center" text beneath or above.
    helpIconButton->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*helpIconButton);

    helpButton = std::make_unique<juce::TextButton> ("Help Center");
    helpButton->setColour (juce::TextButton::textColourOffId, theme::grey130);
    helpButton->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    helpButton->setSize (getWidth(), 40);
    helpButton->setLookAndFeel (&urlLookAndFeel);
    helpButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The model may be identified after the view was built, so the page is chosen at the click.
    helpButton->onClick = [this] { browser.open (juce::String (product::current().helpUrl)); };
    addAndMakeVisible (*helpButton);

    helpAddress = std::make_unique<AddressPanel>();
    addChildComponent (*helpAddress);
}

PreparationView::~PreparationView()
{
    // The look-and-feel members are declared after these components and so are destroyed before
    // them; each component must let go of its own first.
    actionButton->setLookAndFeel (nullptr);
    helpButton->setLookAndFeel (nullptr);
    bodyLabel->setLookAndFeel (nullptr);
}

void PreparationView::showBusy (const juce::String& status)
{
    helpAddress->setVisible (false);
    titleLabel->setVisible (true);
    bodyLabel->setVisible (false);
    actionButton->setVisible (false);
    spinner->setVisible (true);
    titleLabel->setText (status, juce::dontSendNotification);
}

void PreparationView::showPrompt (const juce::String& title, const juce::String& body,
                                  const juce::String& buttonText)
{
    // The address belonged to the screen before; this one's texts must show.
    helpAddress->setVisible (false);
    titleLabel->setVisible (true);
    bodyLabel->setVisible (true);
    actionButton->setVisible (true);
    spinner->setVisible (false);
    titleLabel->setText (title, juce::dontSendNotification);
    bodyLabel->setText (body, juce::dontSendNotification);
    actionButton->setButtonText (buttonText);
    // New text does not bring a resize with it, so the font is fitted here as well.
    fitBody();
}

void PreparationView::showHelpAddress (const juce::String& address)
{
    helpAddress->show (address);
}

void PreparationView::fitBody()
{
    // A long failure text (a tool's advice, the retry advice, then the error code) must show whole: the code
    // is what support asks for. Texts that fit keep the theme's size.
    const auto area = bodyLabel->getBorderSize().subtractedFrom (bodyLabel->getLocalBounds()).toFloat();
    // Starts from the theme's font at each call, so a short text that follows a long one gets its
    // full size back.
    auto font = theme::fontMedium14();

    // Goes down in steps of 0.5 and tests the height before each step: 10.5 can still become 10.0,
    // and there the loop ends even if the text remains too tall.
    while (font.getHeight() > smallestBodyFontHeight &&
           heightOf (bodyLabel->getText(), font, area.getWidth()) > area.getHeight())
        font = font.withHeight (font.getHeight() - 0.5f);

    bodyLabel->setFont (font);
}

void PreparationView::resized()
{
    juce::StretchableLayoutManager layout;
    layout.setItemLayout (0, 40, 40, 40);
    layout.setItemLayout (1, 40, 200, 120);
    layout.setItemLayout (2, 32, 60, actionButton->getHeight());
    // A negative size is a share of the total, so this spacer can shrink to nothing or grow to
    // half of the view's height.
    layout.setItemLayout (3, 0, -0.5, 50);
    layout.setItemLayout (4, 20, 40, helpButton->getHeight());

    juce::Component* items[] = { titleLabel.get(), bodyLabel.get(), actionButton.get(), nullptr,
                                 helpButton.get() };
    layout.layOutComponents (items, 5, 0, 0, getWidth(), getHeight(), true, true);

    helpButton->setTopLeftPosition (helpButton->getX() + 5, helpButton->getY());

    // Placed from the help button's final position, so it comes after the layout. With the button
    // at y = 300 and 40 high, the top is 300 + 20 - 12 = 308, as 25 / 2 is cut to 12.
    helpIconButton->setBounds (getWidth() / 2 - 50, helpButton->getY() + helpButton->getHeight() / 2 - 25 / 2,
                               25, 25);

    // Sits right above the action button's place, which the layout assigns even while the button
    // is hidden. A view 295 wide puts the left edge at (295 - 48) / 2 = 123.
    spinner->setBounds ((getWidth() - 48) / 2, actionButton->getY() - 48, 48, 48);
    helpAddress->setBounds (0, 0, getWidth(), AddressPanel::preferredHeight);
    // Comes after the layout, since it measures against the body label's new bounds.
    fitBody();
}
