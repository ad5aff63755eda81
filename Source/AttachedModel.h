#pragma once

#include "ProductConfig.h"
#include "wrapper/UsbDeviceList.h"

#include <optional>

namespace product
{
/** How the identified board is to show itself at its place when it is written. */
enum class BoardMode
{
    running, // its running firmware's audio function, by which the model was identified
    dfuMode  // its model's DFU identity
};

/** Why the identified board cannot be written. */
enum class NotInPlace
{
    otherDevice, // another model at its place, or two devices there that cannot be told apart
    gone,        // nothing of the model at its place: unplugged, or in another mode than asked for
    unknown      // no model detected, or its place not known
};

/** What sits at the identified board's place (IdentifiedBoard.h) now, asked just before each write, whatever
    else is attached elsewhere. The function through which to write when the identified model is still there
    as the mode asks; empty, with a log line saying why, when there is another model at that place, the board
    is gone from it, two devices there show the mode's identity, or no place is known: a board swapped in
    after detection, or one that cannot be told apart, is never written. When empty, why, if asked. Blocking.
 */
std::optional<usb::DeviceRecord> identifiedBoardAt (BoardMode mode, NotInPlace* why = nullptr);

/** What the identified board's place shows, for a wait that watches the board change its mode. */
enum class AtPlace
{
    nothing,   // nothing of a model there, or no board identified
    running,   // the detected model's running firmware
    dfuMode,   // the detected model's DFU identity, and nothing of it running
    otherModel // another model's function
};

/** Looks only at the identified board's place, whatever else is attached elsewhere. Blocking. */
AtPlace whatIsAtBoardPlace();
} // namespace product
