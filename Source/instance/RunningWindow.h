#pragma once

/** Asks for the window of the given process on this desktop to be brought forward (shown again if it was
    minimised); false when that process has no window here, for instance after its window was closed during
    an update. */
bool bringRunningWindowForward (long processId);
