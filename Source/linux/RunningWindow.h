#pragma once

/** Asks the window manager to bring forward the window of the given process on the display the program
    drives (mapping it again if it was minimised); false when that process has no such window there, for
    instance after its window was closed during an update. */
bool bringRunningWindowForward (long processId);
