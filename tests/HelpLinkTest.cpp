#include "BuildInfo.h"
#include "MainComponent.h"
#include "Product.h"

#include "help/AddressPanel.h"
#include "support/FakeTool.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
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

namespace
{
/** The search path of a computer that has only the programs in one folder. */
class PathOnly
{
public:
    explicit PathOnly (const std::filesystem::path& folder)
    {
        if (const char* path = std::getenv ("PATH"))
            previous = path;

        ::setenv ("PATH", folder.c_str(), 1);
    }

    ~PathOnly() { ::setenv ("PATH", previous.c_str(), 1); }

    PathOnly (const PathOnly&) = delete;
    PathOnly& operator= (const PathOnly&) = delete;

private:
    std::string previous;
};

/** The children of this process by name, each with its state ('Z': ended, never waited for). */
std::vector<std::pair<std::string, char>> children()
{
    std::vector<std::pair<std::string, char>> found;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        std::ifstream stat (entry.path() / "stat");
        std::string line;

        if (! std::getline (stat, line))
            continue;

        // pid (comm) state ppid ...; the name may hold blanks and parentheses.
        const auto open = line.find ('(');
        const auto close = line.rfind (')');
        char state = 0;
        int parent = 0;

        if (open != std::string::npos && close != std::string::npos &&
            std::sscanf (line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            found.emplace_back (line.substr (open + 1, close - open - 1), state);
    }

    return found;
}

/** How many children of this process have ended and were never waited for. */
long unreapedChildren()
{
    const auto all = children();
    return std::count_if (all.begin(), all.end(), [] (const auto& child) { return child.second == 'Z'; });
}

struct NoBrowserCase
{
    const char* label;
    const char* opener; // the desktop's opener, a stand-in script body; none installed: null
    bool addressShown;
    const char* logLine;
};

void PrintTo (const NoBrowserCase& c, std::ostream* os)
{
    *os << c.label;
}

const std::string sentrox30Page =
    std::string ("https://") + buildinfo::helpHost + "/hc/en-us/categories/42319144713613";

// xdg-open ends with 3 where it finds no way to open the page, and 4 where the browser it found failed.
const NoBrowserCase kNoBrowserCases[] = {
    { "NoOpenerInstalled", nullptr, true,
      "[WARN ] Help Center: xdg-open is not installed; the address is shown to copy: " },
    { "OpenerFindsNoBrowser", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", true,
      "[WARN ] Help Center: xdg-open found no browser (exit code 3); the address is shown to copy: " },
    { "BrowserFails", "exit 4", true,
      "[WARN ] Help Center: xdg-open found no browser (exit code 4); the address is shown to copy: " },
    { "BrowserTakesIt", "exit 0", false, "[INFO ] Help Center: " },
};

class HelpLinkWithoutBrowserTest : public testing::TestWithParam<NoBrowserCase>
{
protected:
    ~HelpLinkWithoutBrowserTest() override { product::detectedProduct = nullptr; }

    testsupport::TempFolder bin;
};
} // namespace

TEST_P (HelpLinkWithoutBrowserTest, ShowsTheAddressToCopyAndLeavesNoChild)
{
    const auto& c = GetParam();
    std::optional<FakeTool> opener;

    if (c.opener != nullptr)
        opener.emplace (bin.path(), "xdg-open", c.opener);

    const PathOnly onPath (bin.path());
    testsupport::LogCapture log;
    product::detectedProduct = &product::sentrox30();
    MainComponent mc ([] (MainComponent& owner) { return std::make_unique<QuietState> (&owner); });
    mc.setVisible (true);
    mc.showPrompt (DeviceImageKind::connect, "", "Connect your Sentrox", "Next");
    const auto unreapedBefore = unreapedChildren();
    shown<juce::TextButton> (mc, "Help Center")->triggerClick();

    // The line that ends the hand-over, as "[LEVEL] message".
    const std::string outcome =
        std::string (c.logLine) + sentrox30Page + (c.addressShown ? "" : " handed to the browser");
    const auto message = outcome.substr (outcome.find ("] ") + 2);
    ASSERT_TRUE (testsupport::pumpUntil (
        [&] { return log.text().find ("} " + message + "\n") != std::string::npos; }));
    const auto lines = log.take();
    EXPECT_EQ (lines.front(), "[INFO ] Help Center: opening " + sentrox30Page);
    EXPECT_EQ (lines.back(), outcome);

    AddressPanel* panel = nullptr;

    for (auto* child : mc.getChildren())
        for (auto* inner : child->getChildren())
            if (auto* found = dynamic_cast<AddressPanel*> (inner))
                panel = found;

    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->isVisible(), c.addressShown);

    if (c.addressShown)
    {
        EXPECT_EQ (panel->getAddress().toStdString(), sentrox30Page);
        // On top of the screen, where a press reaches it.
        auto* hit = mc.getComponentAt (mc.getLocalArea (panel, panel->getLocalBounds()).getCentre());
        EXPECT_TRUE (hit == panel || panel->isParentOf (hit));

        // The next screen's texts show; the address went with the screen it was asked on.
        mc.showPrompt (DeviceImageKind::warning, "Firmware Update Failed",
                       "E001: Cannot detect wireless module", "Retry");
        EXPECT_FALSE (panel->isVisible());
    }

    EXPECT_EQ (unreapedChildren(), unreapedBefore) << testing::PrintToString (children());
}

INSTANTIATE_TEST_SUITE_P (Views, HelpLinkWithoutBrowserTest, testing::ValuesIn (kNoBrowserCases),
                          [] (const auto& info) { return std::string (info.param.label); });

// The window may go while the opener still hands the page over; the opener ends later and is reaped.
TEST (HelpLinkOpenerTest, AnOpenerOutlivingTheWindowIsReaped)
{
    const testsupport::TempFolder bin;
    const testsupport::PathPrefix onPath { bin.path() };
    FakeTool slowOpener { bin.path(), "xdg-open", "while [ ! -e \"$0.go\" ]; do sleep 0.02; done" };
    auto mc = std::make_unique<MainComponent> ([] (MainComponent& owner)
                                               { return std::make_unique<QuietState> (&owner); });
    mc->setVisible (true);
    mc->showPrompt (DeviceImageKind::connect, "", "Connect your Sentrox", "Next");
    shown<juce::TextButton> (*mc, "Help Center")->triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! slowOpener.runs().empty(); }));
    mc.reset();

    const auto opener = []
    {
        const auto all = children();
        return std::count_if (all.begin(), all.end(),
                              [] (const auto& child) { return child.first == "xdg-open"; });
    };
    ASSERT_EQ (opener(), 1);
    std::ofstream (slowOpener.path().string() + ".go").close();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return opener() == 0; }))
        << testing::PrintToString (children());
}
