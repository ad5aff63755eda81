#pragma once

#include "ProductConfig.h"

#include <atomic>

namespace product
{
/** The detected model's record, set at most once per process (from empty to one of the five model records)
    and never cleared. Any thread may read it; detection sets it with one compare-and-exchange. */
inline std::atomic<const ProductConfig*> detectedProduct { nullptr };

/** The detected model, or the generic default record until a model has been detected. */
const ProductConfig& current();

/** The generic Sentrox record that stands until detection. */
const ProductConfig& defaultProduct();

const ProductConfig& sentrox60();
const ProductConfig& sentrox30();
const ProductConfig& tovikDuo();
const ProductConfig& tovikRim();
const ProductConfig& tovikStage();
} // namespace product
