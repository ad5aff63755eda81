#pragma once

#include "ProductConfig.h"

#include <optional>
#include <string>

/** The board the detected model was identified on, and where it sits in the USB tree. The model alone cannot
    tell two boards of the same model apart, nor the identified board from one put in after it; its place
    can. Any thread. */
namespace product
{
/** Sets the detected model, unless one is set, together with the place of the board whose USB device (its
    devicePath in the device list) showed the model: usb::boardPlaceOf of that device. True when this call
    set them; a call that loses to an earlier detection changes neither. Every detection from the attached
    devices goes through here, whether it saw the running board's functions or its DFU-mode device. */
bool claimBoard (const ProductConfig& model, const std::string& devicePath);

/** The identified board's place, a USB port path such as "1-3" (wrapper/UsbPlace.h): everything the board
    shows, running or in DFU mode, sits at it. Empty while no model is detected, and when the model was set
    without a board. Writes ask, through product::identifiedBoardAt (AttachedModel.h), what sits there now. */
std::optional<std::string> identifiedBoardPlace();

/** Tests only: forgets the board, as a test that takes the detected model back must. */
void forgetIdentifiedBoardForTests();
} // namespace product
