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
} // namespace product
