/*
 * Ties the detected model to one place in the USB tree and checks that this place alone decides
 * whether a write may go ahead. The path rules are tested on plain strings first; the later tests
 * put boards into a simulated USB world, claim one of them, and ask for the board again. The
 * answer is either a device path or a refusal with its reason in the log. The detected model is
 * shared by the whole program, so tests that set it hold an undo object, and log capture starts
 * only once the board setup is done.
 */
#include "IdentifiedBoard.h"
#include "AttachedModel.h"
#include "Product.h"
#include "ProductDetection.h"
#include "wrapper/UsbPlace.h"

#include "simulator/UsbWorld.h"
#include "support/DetectedProduct.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using Lines = std::vector<std::string>;
using product::BoardMode;
using sim::UsbWorld;

namespace
{
constexpr std::uint16_t maker = 0x7B3E;
// The last part names the root hub itself, which has no port, so this path alone has neither a
// port path nor a board place.
const std::string rootHub = "/devices/pci0000:00/0000:00:14.0/usb1";
} // namespace

// Port paths as the kernel names USB devices; a place holds what is on it and below it, nothing else.
TEST (UsbPlaceTest, PortPathsAndPlacesOfDevicePaths)
{
    EXPECT_EQ (usb::portPathOf (rootHub + "/1-3"), "1-3");
    // Only the last part of the path counts; the parts before it are the hubs on the way.
    EXPECT_EQ (usb::portPathOf (rootHub + "/1-3/1-3.2"), "1-3.2");
    // In order: empty, a root hub, an interface of a device, no port, no bus, a trailing dot, an
    // empty port between dots.
    for (const auto* none :
         { "", "/devices/pci0000:00/0000:00:14.0/usb1", "/devices/usb1/1-3/1-3:1.0", "/devices/usb1/1-",
           "/devices/usb1/-3", "/devices/usb1/1-3.", "/devices/usb1/1-3..2" })
        EXPECT_EQ (usb::portPathOf (none), "") << none;

    // A device on a hub belongs to the board of that hub; one on the computer's own port is a board by
    // itself.
    EXPECT_EQ (usb::boardPlaceOf (rootHub + "/1-3/1-3.1"), "1-3");
    EXPECT_EQ (usb::boardPlaceOf (rootHub + "/1-3"), "1-3");
    // With nested hubs the nearest one is the board: 1-3.4.1 belongs to 1-3.4, not to 1-3.
    EXPECT_EQ (usb::boardPlaceOf (rootHub + "/1-3/1-3.4/1-3.4.1"), "1-3.4");
    EXPECT_EQ (usb::boardPlaceOf (rootHub), "");

    // A match has to end at a whole port number: 1-30 begins with the text 1-3 but is another
    // port. An empty place holds nothing, not even an empty path.
    EXPECT_TRUE (usb::isAtPlace ("1-3", "1-3"));
    EXPECT_TRUE (usb::isAtPlace ("1-3.2.1", "1-3"));
    EXPECT_FALSE (usb::isAtPlace ("1-30", "1-3"));
    EXPECT_FALSE (usb::isAtPlace ("1-2", "1-3"));
    EXPECT_FALSE (usb::isAtPlace ("", ""));
    // Drops the last port. A device on the computer's own port has no hub with a port path above
    // it, hence the empty result.
    EXPECT_EQ (usb::hubPortPathOf ("1-3.2"), "1-3");
    EXPECT_EQ (usb::hubPortPathOf ("1-3"), "");
}

// The model and its board's place are set as one, by the first detection only; a model set without a board
// has no place.
TEST (IdentifiedBoardTest, TheFirstDetectionSetsTheModelWithItsBoardsPlace)
{
    const testsupport::DetectionUndo undo;
    UsbWorld world;
    // The number is the port on the root hub, so the boards sit at 1-1, 1-2 and 1-3.
    world.sentrox30 (1);
    world.sentrox60 (2);
    world.tovikRim (3);

    product::detectFromAttachedBtAudio();
    EXPECT_EQ (product::detectedProduct.load(), &product::sentrox30());
    EXPECT_EQ (product::identifiedBoardPlace(), "1-1");

    // With a model already set, both a direct claim and another detection leave model and place as
    // they were.
    EXPECT_FALSE (product::claimBoard (product::sentrox60(), rootHub + "/1-2/1-2.1"));
    product::detectFromAttachedTovikAudio();
    EXPECT_EQ (product::detectedProduct.load(), &product::sentrox30());
    EXPECT_EQ (product::identifiedBoardPlace(), "1-1");

    // Clearing the model lets the same detection call that had no effect above succeed, and the
    // old place 1-1 has to give way to 1-3.
    product::detectedProduct = nullptr;
    product::detectFromAttachedTovikAudio();
    EXPECT_EQ (product::detectedProduct.load(), &product::tovikRim());
    EXPECT_EQ (product::identifiedBoardPlace(), "1-3");

    // Assigning the model directly skips the claim. The place 1-3 left from the Tovik Rim must not
    // be reported as that of the Sentrox 60.
    product::detectedProduct = &product::sentrox60();
    EXPECT_EQ (product::identifiedBoardPlace(), std::nullopt);
}

//==============================================================================
namespace
{
struct CheckCase
{
    const char* label;
    // The returned path may be of a device that has been removed again: the claim needs only the
    // path, and the check then looks at what is there now.
    std::function<std::string (UsbWorld&)>
        build; // the world; gives the USB device the model was identified by
    BoardMode mode;
    std::optional<std::string> writeTo; // the port path the check gives for the write
    // Without the "[ERROR] " prefix, which the test adds; not compared when writeTo has a value.
    std::string logLine;                // else why nothing is written
};

// Found by googletest through the namespace of CheckCase, so it has to stay in the same one.
void PrintTo (const CheckCase& c, std::ostream* os)
{
    *os << c.label;
}

class BoardCheckTest : public testing::TestWithParam<CheckCase>
{
};
} // namespace

// A Sentrox 30 identified on its board; what sits at that board's place decides, whatever else is attached.
TEST_P (BoardCheckTest, WhatSitsAtTheBoardsPlaceDecides)
{
    const auto& c = GetParam();
    const testsupport::DetectionUndo undo;
    UsbWorld world;
    // The world is built, changes included, before the claim is made. Without a claim the check
    // would refuse for another reason, so the test stops here.
    ASSERT_TRUE (product::claimBoard (product::sentrox30(), c.build (world)));
    testsupport::LogCapture log;

    const auto board = product::identifiedBoardAt (c.mode);

    if (c.writeTo)
    {
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE (board);
        EXPECT_EQ (usb::portPathOf (board->devicePath), *c.writeTo);
        EXPECT_EQ (log.take(), Lines {});
    }
    else
    {
        EXPECT_FALSE (board);
        EXPECT_EQ (log.take(), Lines { "[ERROR] " + c.logLine });
    }
}

INSTANTIATE_TEST_SUITE_P (
    Places, BoardCheckTest,
    testing::Values (
        CheckCase { "RunningBesideAnotherModel",
                    [] (UsbWorld& w)
                    {
                        // Both neighbours are Sentrox 60 identities, one running and one in DFU
                        // mode; neither may disturb the board at 1-2.
                        w.sentrox60 (1);
                        w.dfuMode (3, 0x0502, true);
                        return w.sentrox30 (2).devices.at (0);
                    },
                    BoardMode::running, "1-2.1", "" },
        CheckCase { "RunningBesideAnotherOfItsModel",
                    [] (UsbWorld& w)
                    {
                        const auto own = w.sentrox30 (1).devices.at (0);
                        w.sentrox30 (2);
                        return own;
                    },
                    BoardMode::running, "1-1.1", "" },
        CheckCase { "InDfuModeOnItsPort",
                    [] (UsbWorld& w)
                    {
                        // The paths are taken before the hub is removed. The claim on 1-1.1 gives
                        // the place 1-1, and the DFU device then appears on that very port,
                        // without a hub.
                        const auto hub = w.sentrox30 (1).hub;
                        const auto audio = hub + "/1-1.1";
                        w.dfuMode (2, 0x0504, true); // another Sentrox 30, in DFU mode too
                        w.remove (hub);
                        w.dfuMode (1, 0x0504, true);
                        return audio;
                    },
                    BoardMode::dfuMode, "1-1", "" },
        // A board whose hub and module stay while its main controller restarts behind the hub.
        CheckCase { "InDfuModeBehindItsHub",
                    [] (UsbWorld& w)
                    {
                        const auto board = w.sentrox30 (1);
                        std::string node;
                        // The DFU device sits on port 4 of the hub, and 1-1.4 is still at the
                        // place 1-1, so it is accepted although its path differs from the claimed
                        // one.
                        w.addDfuDevice (board.hub, 4, 0x0504, true, node);
                        w.remove (board.devices.at (0));
                        w.remove (board.devices.at (1));
                        return board.hub + "/1-1.1";
                    },
                    BoardMode::dfuMode, "1-1.4", "" },
        CheckCase {
            "AnotherModelInItsPlace",
            [] (UsbWorld& w)
            {
                const auto board = w.sentrox30 (1);
                w.remove (board.hub);
                w.sentrox60 (1);
                // The board's record keeps its paths after the removal, so the claim is for 1-1
                // while a Sentrox 60 sits there.
                return board.devices.at (0);
            },
            BoardMode::running, std::nullopt,
            "Another device is attached: Sentrox 60 (7B3E:0501), not the detected Sentrox 30; nothing is "
            "written" },
        CheckCase {
            "AnotherModelsDfuIdentityInItsPlace",
            [] (UsbWorld& w)
            {
                const auto board = w.sentrox30 (1);
                w.remove (board.hub);
                w.dfuMode (1, 0x0502, true);
                return board.devices.at (0);
            },
            BoardMode::dfuMode, std::nullopt,
            "Another device is attached: Sentrox 60 (7B3E:0502), not the detected Sentrox 30; nothing is "
            "written" },
        CheckCase {
            "GoneWhileItsModelIsElsewhere",
            [] (UsbWorld& w)
            {
                // The same model at 1-2 does not stand in for the board that left 1-1. With the
                // place empty, the message speaks of a missing board, not of another device.
                const auto board = w.sentrox30 (1);
                w.remove (board.hub);
                w.sentrox30 (2);
                return board.devices.at (0);
            },
            BoardMode::running, std::nullopt,
            "The detected Sentrox 30 is not at its place 1-1 as its running firmware any more; nothing is "
            "written" },
        CheckCase {
            "StillRunningWhenItsDfuModeIsAsked", [] (UsbWorld& w) { return w.sentrox30 (1).devices.at (0); },
            BoardMode::dfuMode, std::nullopt,
            "The detected Sentrox 30 is not at its place 1-1 as its DFU identity any more; nothing is "
            "written" },
        // Identified in DFU mode on a hub of the user's: the place is that hub, and a second board of the
        // identity on it cannot be told apart.
        CheckCase {
            "TwoOfItsDfuIdentityOnOneHub",
            [] (UsbWorld& w)
            {
                // The claimed 1-2.1 gives the place 1-2, which also holds 1-2.3. Two matches lead
                // to a refusal, even though the first is the very path claimed.
                const auto hub = w.addHub (w.rootHub(), 2);
                std::string node;
                const auto own = w.addDfuDevice (hub, 1, 0x0504, true, node);
                w.addDfuDevice (hub, 3, 0x0504, true, node);
                return own;
            },
            BoardMode::dfuMode, std::nullopt,
            "Two devices at 1-2 show the detected Sentrox 30 (1-2.1 and 1-2.3); nothing is written" }),
    [] (const auto& info) { return std::string (info.param.label); });

// A fitting board is attached and running throughout, so the refusals come from what is not known:
// first the model, then only its place. The first check relies on no model being set at the start.
TEST (IdentifiedBoardTest, WithoutAPlaceNothingIsWritten)
{
    const testsupport::DetectionUndo undo;
    UsbWorld world;
    world.sentrox30 (1);
    testsupport::LogCapture log;

    EXPECT_FALSE (product::identifiedBoardAt (BoardMode::running));
    product::detectedProduct = &product::sentrox30();
    EXPECT_FALSE (product::identifiedBoardAt (BoardMode::running));
    EXPECT_EQ (
        log.take(),
        (Lines { "[ERROR] No device model identified; nothing is written",
                 "[ERROR] The place of the detected Sentrox 30 in the USB tree is not known; nothing is "
                 "written" }));
}
