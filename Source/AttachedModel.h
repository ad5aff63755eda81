#pragma once

#include "ProductConfig.h"

namespace product
{
/** A model other than the detected one among the USB functions attached now: its audio function (the
    device running) or its own DFU identity (in DFU mode). Null when there is none, or when no model is
    detected. Blocking; asked just before each write, so that a device swapped in after detection is never
    written with another model's firmware. Logs what it found. */
const ProductConfig* otherModelAttached();
} // namespace product
