#include "wrapper/PortDiscovery.h"
#include "IdentifiedBoard.h"
#include "Product.h"
#include "wrapper/PnpQueries.h"
#include "wrapper/linux/UdevPnp.h"

#include "simulator/UsbWorld.h"
#include "support/DetectedProduct.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

using Lines = std::vector<std::string>;

namespace
{
/** The real tree queries, counted; for chosen ports the tree cannot place, the parent query answers
    nothing, as when the system finds no device by that port name. */
class WatchedTree final : public usb::PnpQueries
{
public:
    std::string instanceOfUsbIdentity (std::uint16_t vid, std::uint16_t pid) const override
    {
        ++queries;
        return tree.instanceOfUsbIdentity (vid, pid);
    }

    std::string parentOf (const std::string& instance) const override
    {
        ++queries;
        return tree.parentOf (instance);
    }

    std::string instanceOfSerialPort (const std::string& portName) const override
    {
        ++queries;
        // Withheld are only the two queries by port name; those by USB identity and by instance go
        // to the real tree for any device.
        return unplaced.contains (portName) ? std::string() : tree.instanceOfSerialPort (portName);
    }

    std::string parentOfSerialPort (const std::string& portName) const override
    {
        ++queries;
        return unplaced.contains (portName) ? std::string() : tree.parentOfSerialPort (portName);
    }

    // Mutable because the interface's queries are const; a count of 0 shows that the tree was not
    // consulted.
    mutable int queries = 0;
    std::set<std::string> unplaced;

private:
    usb::UdevPnp tree;
};

struct PortDiscoveryTest : ::testing::Test
{
    PortDiscoveryTest()
    {
        // tree is a member, so the destructor must take this pointer back before tree is
        // destroyed.
        usb::overridePnpForTests (&tree);
        product::detectedProduct = &product::sentrox30(); // control-port PIDs 0507, then 0506
        cdc::setAnchorHubId ({});                         // in case an earlier test in this process set one
        log.take();
    }

    ~PortDiscoveryTest() override
    {
        usb::overridePnpForTests (nullptr);
        cdc::setAnchorHubId ({});
    }

    const testsupport::DetectionUndo undo;

    /** The names of the ports of a vendor in the order the system lists them. */
    static std::vector<std::string> listed (std::uint16_t vid)
    {
        std::vector<std::string> names;
        for (const auto& port : vl::serial::Port::list ({ .vendorId = vid, .productId = {} }))
            names.emplace_back (port.name());
        return names;
    }

    /** The model identified on the board that shows this USB device. */
    static void identify (const ProductConfig& model, const std::string& devicePath)
    {
        // The constructor has already set a product; it is cleared so that the claim starts with
        // none. A failed ASSERT returns only from this helper, and the calling test runs on.
        product::detectedProduct = nullptr;
        ASSERT_TRUE (product::claimBoard (model, devicePath));
    }

    static std::string name (const std::optional<vl::serial::Port>& port)
    {
        return port ? std::string (port->name()) : "(none)";
    }

    sim::UsbWorld world;
    WatchedTree tree;
    testsupport::LogCapture log;
};
} // namespace

TEST_F (PortDiscoveryTest, TheFirstPidWithAPortWins)
{
    // The model's PIDs are tried as 0x0507, then 0x0506. This board has only the second, so the
    // first finds nothing and the search goes on.
    const auto board = world.sentrox (1, 0x0503, 0x0506);

    EXPECT_EQ (name (cdc::findDevicePort()), board.controlPort);
    EXPECT_EQ (log.take(), Lines { "[INFO ] found CDC device: " + board.controlPort +
                                   " (Sentrox Control) [PID=0x0506]" });

    // A later PID's port under the anchor does not beat an earlier PID's port.
    const auto preferred = world.sentrox30 (2);
    // The anchor names the hub of the 0x0506 port, yet the 0x0507 port on the other hub wins: the
    // anchor decides only among ports of one PID.
    cdc::setAnchorHubId (board.hub);
    EXPECT_EQ (name (cdc::findDevicePort()), preferred.controlPort);
}

TEST_F (PortDiscoveryTest, WithoutAnAnchorTheFirstListedIsTakenWithoutAskingTheTree)
{
    world.sentrox30 (1);
    world.sentrox30 (2);
    const auto first = listed (0x7B3E).at (0);

    EXPECT_EQ (name (cdc::findDevicePort()), first);
    // With neither an anchor nor an identified board there is no place to compare with, so a PID
    // match needs no tree query.
    EXPECT_EQ (tree.queries, 0);
    EXPECT_EQ (log.take(),
               Lines { "[INFO ] found CDC device: " + first + " (Sentrox Control) [PID=0x0507]" });
}

TEST_F (PortDiscoveryTest, TheAnchorHubPicksAmongSeveralPorts)
{
    const auto one = world.sentrox30 (1);
    const auto two = world.sentrox30 (2);
    const auto elsewhere = world.tovikRim (3);
    const auto ports = listed (0x7B3E);
    // The board whose port is listed second, so that taking the first listed would give the wrong
    // one and only the anchor can explain the answer.
    const auto& last = ports.at (1) == one.controlPort ? one : two;

    cdc::setAnchorHubId (last.hub);
    EXPECT_EQ (name (cdc::findDevicePort()), last.controlPort);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ (log.take(), (Lines { "[INFO ] CDC anchor hub set: " + last.hub,
                                    "[INFO ] CDC device " + last.controlPort + " matched BT Audio hub",
                                    "[INFO ] found CDC device: " + last.controlPort +
                                        " (Sentrox Control) [PID=0x0507]" }));

    // This hub has a module but no control port, so no candidate matches and the first listed is
    // taken with a warning.
    cdc::setAnchorHubId (elsewhere.hub);
    log.take();
    EXPECT_EQ (name (cdc::findDevicePort()), ports.at (0));
    EXPECT_EQ (log.take(),
               (Lines { "[WARN ] no CDC device matched BT Audio hub, using first",
                        "[INFO ] found CDC device: " + ports.at (0) + " (Sentrox Control) [PID=0x0507]" }));
}

TEST_F (PortDiscoveryTest, ATovikProductTakesAnyPortOfTheMakerOrNone)
{
    product::detectedProduct = &product::tovikDuo(); // no control-port PIDs

    EXPECT_EQ (name (cdc::findDevicePort()), "(none)");
    EXPECT_EQ (log.take(), Lines { "[WARN ] no CDC device found (VID=0x7B3E)" });

    // This product lists no control-port PIDs, so 0x0901 is accepted by its vendor alone, and the
    // log says so with a warning.
    const auto board = world.sentrox (1, 0x0503, 0x0901);
    EXPECT_EQ (name (cdc::findDevicePort()), board.controlPort);
    EXPECT_EQ (log.take(), Lines { "[WARN ] CDC device not found by PID; VID-only fallback: " +
                                   board.controlPort + " (Sentrox Control)" });
}

TEST_F (PortDiscoveryTest, TheDevicesProductIdByItsPidsThenTheHighSpeedPid)
{
    EXPECT_EQ (cdc::getDeviceProductId(), std::nullopt);

    const auto highSpeed = world.sentrox (1, 0x0503, 0x0901);
    EXPECT_EQ (cdc::getDeviceProductId(), 0x0901);

    const auto listedPid = world.sentrox (2, 0x0501, 0x0506);
    cdc::setAnchorHubId (highSpeed.hub); // not looked at here
    // Both boards are attached now: 0x0506 is one of the product's PIDs and so comes before
    // 0x0901, even with the anchor on the other hub.
    EXPECT_EQ (cdc::getDeviceProductId(), 0x0506);

    EXPECT_EQ (
        log.take(),
        (Lines { "[WARN ] getDeviceProductId: no CDC device found",
                 "[INFO ] getDeviceProductId: found device via USB HS PID=0x0901 at " + highSpeed.controlPort,
                 "[INFO ] CDC anchor hub set: " + highSpeed.hub,
                 "[INFO ] getDeviceProductId: found device PID=0x0506 at " + listedPid.controlPort }));
}

// The board is identified by its audio function, the first device on its hub; its place is that hub's port.
TEST_F (PortDiscoveryTest, TheModulesPortNeedsTheIdentifiedBoardAControlPortAndAModule)
{
    const auto hub = world.addHub (world.rootHub(), 1);
    const auto audio = world.addAudio (hub, 1, 0x7B3E, 0x0503);
    // The fixture has set a detected product, but that alone gives no place: without a claimed
    // board the call ends before it looks for a control port.
    EXPECT_EQ (cdc::getEspPort(), std::nullopt);

    identify (product::sentrox30(), audio);
    EXPECT_EQ (cdc::getEspPort(), std::nullopt);

    std::string control;
    world.addControlPort (hub, 2, 0x0507, control);
    EXPECT_EQ (cdc::getEspPort(), std::nullopt);

    // The log was not taken in between, so it holds all three calls in turn: one line for the
    // missing place, two for the missing control port, three for the missing module.
    EXPECT_EQ (log.take(),
               (Lines { "[WARN ] getEspPort: the identified device's place is not known, no ESP32 port taken",
                        "[WARN ] no CDC device found (VID=0x7B3E)",
                        "[WARN ] getEspPort: CDC device not found, cannot determine ESP32 port",
                        "[INFO ] found CDC device: " + control + " (Sentrox Control) [PID=0x0507]",
                        "[INFO ] getEspPort: looking for ESP32 sibling of CDC port " + control,
                        "[WARN ] getEspPort: no ESP32 ports found" }));
}

// A lone module port is checked like any other: the only ESP32-S3 attached may be another board's.
TEST_F (PortDiscoveryTest, ALoneModulePortIsTakenOnlyBesideTheControlPort)
{
    const auto hub = world.addHub (world.rootHub(), 1);
    identify (product::sentrox30(), world.addAudio (hub, 1, 0x7B3E, 0x0503));
    std::string control;
    world.addControlPort (hub, 2, 0x0507, control);
    const auto other = world.tovikRim (2);
    log.take();

    // One module is attached, but its grandparent is the hub on root port 2, while the control
    // port's hub is on root port 1, so it is refused.
    EXPECT_EQ (cdc::getEspPort(), std::nullopt);
    EXPECT_EQ (log.take().back(), "[WARN ] getEspPort: no ESP32 port matched CDC parent, not taken: " +
                                      other.espPort + " (grandparent " + other.hub + ")");

    // Removing the hub takes its module away too, so the module added next is again the only one,
    // this time on the right hub.
    world.remove (other.hub);
    std::string own;
    world.addEspModule (hub, 3, own);
    EXPECT_EQ (cdc::getEspPort(), own);
    EXPECT_EQ (log.take().back(), "[INFO ] getEspPort: only one ESP32 port found: " + own + ", using it");
}

// A plain TEST instead of the fixture, since each pass needs a world of its own in which the
// boards are attached in a different order.
TEST (PortDiscoveryTwoModulesTest, OfTwoModulesTheOneBesideTheControlPort)
{
    const testsupport::DetectionUndo undo;

    // The system lists ports in directory order, not by name: another ESP32 board attached before and
    // after, so that the board's own module is not always the first looked at.
    for (const bool otherFirst : { true, false })
    {
        sim::UsbWorld world;
        const auto earlier = otherFirst ? world.tovikRim (1) : sim::UsbWorld::Board();
        const auto board = world.sentrox30 (2);
        const auto other = otherFirst ? earlier : world.tovikRim (3);
        // A claim from the previous pass is process-wide and refers to a world that is gone, so it
        // is dropped before the next claim.
        product::forgetIdentifiedBoardForTests();
        product::detectedProduct = nullptr;
        ASSERT_TRUE (product::claimBoard (product::sentrox30(), board.devices.at (0)));
        testsupport::LogCapture log;

        EXPECT_EQ (cdc::getEspPort(), board.espPort);

        // The module's port is one of its functions: its parent is the module, its grandparent the hub.
        const auto lines = log.take();
        const Lines matched { "[INFO ] getEspPort: ESP32 " + board.espPort +
                                  " parent=" + board.devices.at (2) + " grandparent=" + board.hub,
                              "[INFO ] getEspPort: matched! ESP32 port = " + board.espPort };
        const Lines passedOver { "[INFO ] getEspPort: ESP32 " + other.espPort +
                                 " parent=" + other.devices.at (1) + " grandparent=" + other.hub };
        auto expected =
            Lines { "[INFO ] found CDC device: " + board.controlPort + " (Sentrox Control) [PID=0x0507]",
                    "[INFO ] getEspPort: looking for ESP32 sibling of CDC port " + board.controlPort,
                    "[INFO ] getEspPort: CDC " + board.controlPort + " parent = " + board.hub };

        // Three opening lines and two for the match make five. A sixth appears when the other
        // module was listed first and had to be passed over; listed second, it is never reached.
        if (lines.size() == 6)
            expected.insert (expected.end(), passedOver.begin(), passedOver.end());

        expected.insert (expected.end(), matched.begin(), matched.end());
        EXPECT_EQ (lines, expected);
    }
}

// Two boards of the same model: the one identified is the one whose control port and module are taken,
// whichever the system lists first.
TEST_F (PortDiscoveryTest, OfTwoBoardsOfOneModelTheIdentifiedOnesPorts)
{
    const auto one = world.sentrox30 (1);
    const auto two = world.sentrox30 (2);

    for (const auto* board : { &one, &two })
    {
        const auto& other = board == &one ? two : one;
        product::forgetIdentifiedBoardForTests();
        product::detectedProduct = nullptr;
        identify (product::sentrox30(), board->devices.at (0));
        log.take();

        EXPECT_EQ (name (cdc::findDevicePort()), board->controlPort);
        // Places read as bus, then ports: "1-2.2" is bus 1, root port 2, hub port 2, where the
        // second board's control port sits.
        EXPECT_EQ (log.take().front(), "[WARN ] CDC device not at the identified device's place " +
                                           std::string (board == &one ? "1-1" : "1-2") +
                                           ", not taken: " + other.controlPort + " (at " +
                                           (board == &one ? "1-2.2" : "1-1.2") + ")");
        EXPECT_EQ (cdc::getEspPort(), board->espPort);
    }
}

TEST_F (PortDiscoveryTest, AModulePortTheTreeCannotPlaceIsNotTaken)
{
    const auto board = world.sentrox30 (1);
    const auto other = world.tovikRim (2);
    const auto modules = listed (0x303A);
    identify (product::sentrox30(), board.devices.at (0));

    tree.unplaced = { other.espPort };
    EXPECT_EQ (cdc::getEspPort(), board.espPort);
    const auto lines = log.take();
    // A match was found, so the port that could not be placed gets no line, whether it is listed
    // before or after the match; it is named only when nothing matches.
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(),
                              [&] (const auto& l) { return l.find (other.espPort) != std::string::npos; }),
               0);

    // With its own module unplaced too, nothing is taken, and the line says why for each.
    tree.unplaced = { other.espPort, board.espPort };
    EXPECT_EQ (cdc::getEspPort(), std::nullopt);
    EXPECT_EQ (log.take().back(),
               "[WARN ] getEspPort: no ESP32 port matched CDC parent, not taken: " + modules.at (0) +
                   " (not placed in the USB tree), " + modules.at (1) + " (not placed in the USB tree)");

    // A control port the tree cannot place is not known to be the board's.
    tree.unplaced = { board.controlPort };
    EXPECT_EQ (cdc::getEspPort(), std::nullopt);
    const auto unplacedControl = log.take();
    ASSERT_GE (unplacedControl.size(), 2u);
    EXPECT_EQ (unplacedControl.front(),
               "[WARN ] CDC device not at the identified device's place 1-1, not taken: " +
                   board.controlPort + " (not placed in the USB tree)");
    EXPECT_EQ (unplacedControl.back(),
               "[WARN ] getEspPort: CDC device not found, cannot determine ESP32 port");
}

TEST_F (PortDiscoveryTest, ATovikModuleOnTheHubOfItsAudio)
{
    const auto rim = world.tovikRim (1);
    // A module is attached, but without an identified board there is no audio hub to compare it
    // with. Unlike getEspPort(), this search needs no control port.
    EXPECT_EQ (cdc::getTovikEspPort(), std::nullopt);

    identify (product::tovikRim(), rim.devices.at (0));
    EXPECT_EQ (cdc::getTovikEspPort(), rim.espPort);
    EXPECT_EQ (log.take(),
               (Lines { "[WARN ] getTovikEspPort: the identified device's place is not known, no "
                        "ESP32 port taken",
                        "[INFO ] getTovikEspPort: only one ESP32 port: " + rim.espPort + ", using it" }));

    // Another ESP32 board beside it, listed before or after.
    std::string stray;
    // The stray sits on hub port 1 below root port 2, which gives the place 1-2.1 in the messages
    // that follow.
    world.addEspModule (world.addHub (world.rootHub(), 2), 1, stray);
    EXPECT_EQ (cdc::getTovikEspPort(), rim.espPort);
    EXPECT_EQ (log.take().back(),
               "[INFO ] getTovikEspPort: matched ESP32 " + rim.espPort + " on Tovik audio hub");

    // With two modules attached and its own hidden from the tree, the stray is still refused:
    // being the only one placed does not make it the board's.
    tree.unplaced = { rim.espPort };
    EXPECT_EQ (cdc::getTovikEspPort(), std::nullopt);
    const auto notTaken = [&] (const std::string& name) -> std::string
    { return name == stray ? stray + " (at 1-2.1)" : name + " (not placed in the USB tree)"; };
    const auto modules = listed (0x303A);
    EXPECT_EQ (log.take().back(), "[WARN ] getTovikEspPort: no ESP32 port on the Tovik audio hub at 1-1, not "
                                  "taken: " +
                                      notTaken (modules.at (0)) + ", " + notTaken (modules.at (1)));

    // The board's own module gone: the lone one left is another board's.
    tree.unplaced = {};
    // Only the module goes; the audio function stays on the hub at 1-1, so the board keeps its
    // place for the comparison.
    world.remove (rim.devices.at (1));
    EXPECT_EQ (cdc::getTovikEspPort(), std::nullopt);
    EXPECT_EQ (log.take().back(), "[WARN ] getTovikEspPort: no ESP32 port on the Tovik audio hub at 1-1, not "
                                  "taken: " +
                                      stray + " (at 1-2.1)");

    world.remove (world.rootHub() + "/1-2");
    EXPECT_EQ (cdc::getTovikEspPort(), std::nullopt);
    EXPECT_EQ (log.take().back(), "[WARN ] getTovikEspPort: no ESP32 ports found");
}

// A place is a whole hub: neither a root port whose number begins with the board's ("1-11" beside "1-1")
// nor a hub plugged in below the board's is the board's.
TEST_F (PortDiscoveryTest, AToviksPlaceIsItsHubNotWhatBeginsLikeIt)
{
    std::string nextRootPort, belowItsHub;
    world.addEspModule (world.addHub (world.rootHub(), 11), 1, nextRootPort);
    const auto rim = world.tovikRim (1);
    world.addEspModule (world.addHub (rim.hub, 3), 1, belowItsHub);
    identify (product::tovikRim(), rim.devices.at (0));
    log.take();

    // The others listed before the board's own, so that a loose match would take one of them.
    const auto modules = listed (0x303A);
    ASSERT_EQ (modules.size(), 3u);
    ASSERT_NE (modules.at (0), rim.espPort);
    EXPECT_EQ (cdc::getTovikEspPort(), rim.espPort);

    world.remove (rim.devices.at (1));
    EXPECT_EQ (cdc::getTovikEspPort(), std::nullopt);
    const auto at = [&] (const std::string& name)
    {
        return name + (name == nextRootPort  ? " (at 1-11.1)"
                       : name == belowItsHub ? " (at 1-1.3.1)"
                                             : " (not one of the others)");
    };
    const auto left = listed (0x303A);
    ASSERT_EQ (left.size(), 2u);
    EXPECT_EQ (log.take().back(), "[WARN ] getTovikEspPort: no ESP32 port on the Tovik audio hub at 1-1, not "
                                  "taken: " +
                                      at (left.at (0)) + ", " + at (left.at (1)));

    // The one on root port 11 alone.
    world.remove (rim.hub + "/1-1.3");
    EXPECT_EQ (cdc::getTovikEspPort(), std::nullopt);
    EXPECT_EQ (log.take().back(), "[WARN ] getTovikEspPort: no ESP32 port on the Tovik audio hub at 1-1, not "
                                  "taken: " +
                                      nextRootPort + " (at 1-11.1)");
}
