#pragma once

#include "ProductConfig.h"

#include <cstdint>

/** Identifying the connected model, once per process. Any thread. */
namespace product
{
/** The model whose Bluetooth audio function has this PID (maker's vendor ID); null for none. */
const ProductConfig* recordForBtAudioPid (std::uint16_t pid);

/** The Tovik model whose USB audio function has this id; null for none. */
const ProductConfig* recordForTovikAudioId (ProductConfig::UsbId id);

/** The model whose own DFU identity (its dfuDeviceId) this is; null for none. */
const ProductConfig* recordForDfuIdentity (ProductConfig::UsbId id);

/** Sets the detected model from the PID of the maker's Bluetooth audio function, unless one is set. */
void detectByBtAudioPid (std::uint16_t pid);

/** Sets the detected model from the vendor and product ID of a Tovik USB audio function, unless one is set.
 */
void detectByTovikAudioId (ProductConfig::UsbId id);

/** Unless a model is set: looks for the maker's Bluetooth audio function among the attached USB devices and
    detects by its PID. Blocking. */
void detectFromAttachedBtAudio();

/** Unless a model is set: looks for a Tovik USB audio function among the attached USB devices and detects
    by its id. Blocking. */
void detectFromAttachedTovikAudio();

/** Whether the board to update sits in its DFU boot loader with nothing running beside it: no model's
    running function is attached, and the only DFU-mode device of the models is one model's own DFU
    identity. That model is detected by it when none is, and must be the detected one otherwise. Several
    DFU-mode devices are refused with a line naming them: which one to write cannot be told. Blocking. */
bool findBoardInDfuMode();
} // namespace product
