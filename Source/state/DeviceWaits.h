#pragma once

#include <chrono>

/** How long the workflow waits for the board to show itself after it was told, or written, to change its
   mode: the driver check's windows, which the wait for a written board to run again shares. */
namespace deviceWait
{
/** A device that shows nothing of itself for this long counts as off... */
inline constexpr auto switchedOffWindow = std::chrono::seconds (15);
/** ...and one that shows it is on gets this long to come up as it was asked to. */
inline constexpr auto modeChangeWindow = std::chrono::seconds (120);
/** Between two looks at the USB devices. */
inline constexpr auto lookPause = std::chrono::seconds (1);
} // namespace deviceWait
