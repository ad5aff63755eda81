/*
 * Holds the children of both the ready and the updating screen at once and switches between them
 * by visibility, so neither form is ever rebuilt. Percentages are written behind the subtitle that
 * showUpdating() last stored, so that call comes before setProgressPercent(). The layout places
 * both forms in the same area, whichever is showing.
 */
#include "UpdateView.h"

#include "Product.h"
#include "ViewParts.h"
#include "look/Theme.h"
#include "vl/log/Logger.h"

// A new component has no size yet, so the widths passed on here are 0; resized() gives the
// children their real bounds.
UpdateView::UpdateView (std::function<void()> onAction)
{
    // The order fixes the indices used below: row 0 is the device, row 1 the version.
    for (const auto* caption : { "Device", "Version to install" })
    {
        auto& row = infoRows.emplace_back (std::make_unique<DeviceInfoEditView> (caption));
        addAndMakeVisible (*row);
    }

    infoRows[0]->setValue (juce::String (product::current().name));
    infoRows[1]->setValue ("(unknown)");

    actionButton = viewparts::makeActionButton ("...", connectLookAndFeel, std::move (onAction), getWidth());

    titleLabel = viewparts::makeCentredLabel (theme::fontBold18(), theme::grey230, getWidth(), 40);
    addChildComponent (*titleLabel);

    subtitleLabel = viewparts::makeCentredLabel (theme::fontMedium14(), theme::grey120, getWidth(), 40);
    subtitleLabel->setLookAndFeel (&wrappedTextLookAndFeel);
    addAndMakeVisible (*subtitleLabel);

    spinner = std::make_unique<Spinner>();
    spinner->setSize (getWidth(), getHeight());
    addChildComponent (*spinner);

    addAndMakeVisible (*actionButton);
}

UpdateView::~UpdateView()
{
    // The look-and-feel members are declared after the widgets and so destroyed before them; the
    // widgets must let go of them first.
    actionButton->setLookAndFeel (nullptr);
    subtitleLabel->setLookAndFeel (nullptr);
}

void UpdateView::showReadyToUpdate (const juce::String& version, const juce::String& buttonText)
{
    for (auto& row : infoRows)
        row->setVisible (true);

    titleLabel->setVisible (false);
    subtitleLabel->setVisible (false);
    spinner->setVisible (false);
    actionButton->setVisible (true);
    actionButton->setEnabled (true);

    // Read again, so that a change of the current model since construction shows.
    infoRows[0]->setValue (juce::String (product::current().name));
    infoRows[1]->setValue (version);
    actionButton->setButtonText (buttonText);
}

void UpdateView::showUpdating (const juce::String& title, const juce::String& subtitle)
{
    for (auto& row : infoRows)
        row->setVisible (false);

    titleLabel->setVisible (true);
    subtitleLabel->setVisible (true);
    spinner->setVisible (true);
    actionButton->setVisible (true);
    actionButton->setEnabled (false);

    subtitleText = subtitle;
    titleLabel->setText (title, juce::dontSendNotification);
    subtitleLabel->setText (subtitle, juce::dontSendNotification);
    actionButton->setButtonText ("Updating");
}

void UpdateView::setProgressPercent (int percent)
{
    // Built from the stored bare subtitle, not the label's text, so percentages do not pile up:
    // "Writing" with 42 gives "Writing  42%", and 43 then replaces it.
    auto text = subtitleText;

    if (percent >= 0)
        text << "  " << percent << "%";

    vl::log::logger().info ("setProgressPercent pct={} subtitle='{}'", percent, text.toStdString());
    subtitleLabel->setText (text, juce::dontSendNotification);
}

void UpdateView::resized()
{
    {
        juce::StretchableLayoutManager layout;
        std::vector<juce::Component*> items;

        for (auto& row : infoRows)
        {
            layout.setItemLayout ((int) items.size(), 70, 70, 70);
            items.push_back (row.get());
        }

        const auto base = (int) items.size();
        // Null items are flexible gaps, and a negative limit is a share of the total height: at
        // most half above the button, a fifth below.
        layout.setItemLayout (base, 0, -0.5, 100);
        layout.setItemLayout (base + 1, 32, 60, actionButton->getHeight());
        layout.setItemLayout (base + 2, 0, -0.2, 30);
        items.insert (items.end(), { nullptr, actionButton.get(), nullptr });

        layout.layOutComponents (items.data(), (int) items.size(), 0, 0, getWidth(), getHeight(), true, true);
    }

    {
        juce::StretchableLayoutManager layout;
        layout.setItemLayout (0, 40, 40, 40);
        layout.setItemLayout (1, 48, 144, 96);
        layout.setItemLayout (2, 40, 120, 80);

        // The updating form fills the space above the button, so the button must have been placed
        // by the block before.
        juce::Component* items[] = { titleLabel.get(), spinner.get(), subtitleLabel.get() };
        layout.layOutComponents (items, 3, 0, 0, getWidth(), actionButton->getY(), true, true);
    }

    // The layout stretched the spinner over its whole slot; it becomes a centred 48-pixel square.
    // A slot 300 wide and 96 high at (0, 40) puts it at (126, 64).
    const auto slot = spinner->getBounds();
    spinner->setBounds (slot.getX() + (slot.getWidth() - 48) / 2, slot.getY() + (slot.getHeight() - 48) / 2,
                        48, 48);
}
