#include "BuildInfo.h"
#include "MainComponent.h"
#include "Product.h"

#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::FakeTool;

namespace
{
class QuietState final : public ClonableState<QuietState>
{
public:
    using ClonableState::ClonableState;
    std::unique_ptr<State> handle (const Event&) override { return nullptr; }
};

/** Where the user presses: on the "Help Center" text, or on the help icon beside it. */
enum class Spot
{
    text,
    icon,
};

struct HelpCase
{
    const char* label;
    const ProductConfig* (*detected)(); // nothing detected: null
    Spot spot;
    const char* path; // of the model's page, as the maker publishes it
};

void PrintTo (const HelpCase& c, std::ostream* os)
{
    *os << c.label;
}

const HelpCase kHelpCases[] = {
    { "NothingDetectedText", []() -> const ProductConfig* { return nullptr; }, Spot::text,
      "/hc/en-us/categories/sentrox-30" },
    { "Sentrox30Icon", [] { return &product::sentrox30(); }, Spot::icon,
      "/hc/en-us/categories/42319144713613" },
    { "TovikRimText", [] { return &product::tovikRim(); }, Spot::text, "/hc/en-us/categories/tovik" },
    { "TovikRimIcon", [] { return &product::tovikRim(); }, Spot::icon, "/hc/en-us/categories/tovik" },
};

/** The first showing child of the type whose name or text is the one given, or null. */
template <typename Type>
Type* shown (juce::Component& root, const juce::String& name)
{
    for (auto* child : root.getChildren())
    {
        if (! child->isVisible())
            continue;

        if (auto* found = dynamic_cast<Type*> (child); found != nullptr && found->getName() == name)
            return found;

        if (auto* inner = shown<Type> (*child, name))
            return inner;
    }

    return nullptr;
}

/** The browser launcher stand-in: the system's way to open a page finds it first on the PATH. */
class HelpLinkTest : public testing::TestWithParam<HelpCase>
{
protected:
    ~HelpLinkTest() override { product::detectedProduct = nullptr; }

    testsupport::TempFolder bin;
    FakeTool browser { bin.path(), "xdg-open", "" };
    const testsupport::PathPrefix onPath { bin.path() };
};
} // namespace

// The press goes where the window's hit-testing sends it, as a user's click does.
TEST_P (HelpLinkTest, APressOnTheLinkOpensTheDetectedModelsPage)
{
    const auto& c = GetParam();
    ASSERT_TRUE (onPath.isSet());
    product::detectedProduct = c.detected();
    MainComponent mc ([] (MainComponent& owner) { return std::make_unique<QuietState> (&owner); });
    mc.setVisible (true); // as in its window: hit-testing finds nothing in a hidden component
    mc.showPrompt (DeviceImageKind::warning, "Firmware Update Failed", "E001: Cannot detect wireless module",
                   "Retry");

    auto* spot = c.spot == Spot::text
                     ? static_cast<juce::Component*> (shown<juce::TextButton> (mc, "Help Center"))
                     : shown<juce::DrawableButton> (mc, "Help Center");
    ASSERT_NE (spot, nullptr);
    const auto where = mc.getLocalArea (spot, spot->getLocalBounds()).getCentre();
    auto* pressed = dynamic_cast<juce::Button*> (mc.getComponentAt (where));
    ASSERT_NE (pressed, nullptr) << where.toString();
    pressed->triggerClick();

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! browser.runs().empty(); }));
    const auto run = browser.runs().front();
    EXPECT_EQ (std::vector<std::string> (run.begin() + 1, run.end()),
               std::vector<std::string> { std::string ("https://") + buildinfo::helpHost + c.path });
}

INSTANTIATE_TEST_SUITE_P (Views, HelpLinkTest, testing::ValuesIn (kHelpCases),
                          [] (const auto& info) { return std::string (info.param.label); });
