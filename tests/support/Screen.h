#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace testsupport
{
/** What a user sees of a component tree: the texts of its showing labels and text buttons in child order,
    a button as "[text]" (or "[text] disabled"). Empty labels are left out, and so is every component of
    the Hidden types with what it holds. */
template <typename... Hidden>
std::vector<std::string> visibleTexts (const juce::Component& root)
{
    std::vector<std::string> texts;

    for (auto* child : root.getChildren())
    {
        if (! child->isVisible() || ((dynamic_cast<const Hidden*> (child) != nullptr) || ...))
            continue;

        if (const auto* label = dynamic_cast<const juce::Label*> (child))
        {
            if (label->getText().isNotEmpty())
                texts.push_back (label->getText().toStdString());
        }
        else if (const auto* button = dynamic_cast<const juce::TextButton*> (child))
        {
            texts.push_back ("[" + button->getButtonText().toStdString() + "]" +
                             (button->isEnabled() ? "" : " disabled"));
        }
        else
        {
            const auto inner = visibleTexts<Hidden...> (*child);
            texts.insert (texts.end(), inner.begin(), inner.end());
        }
    }

    return texts;
}

/** The first child of the type in the tree (depth first), or nullptr. */
template <typename Type>
Type* findChild (const juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;

        if (auto* inner = findChild<Type> (*child))
            return inner;
    }

    return nullptr;
}
} // namespace testsupport
