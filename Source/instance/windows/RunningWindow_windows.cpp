#include "instance/RunningWindow.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace
{
struct Search
{
    DWORD processId;
    HWND found = nullptr;
};

/** A visible top-level window of the process (a minimised one counts); JUCE's hidden message window and owned
    popups do not. */
BOOL CALLBACK look (HWND window, LPARAM searchAddress)
{
    auto& search = *reinterpret_cast<Search*> (searchAddress);
    DWORD owner = 0;
    ::GetWindowThreadProcessId (window, &owner);

    if (owner != search.processId || ! ::IsWindowVisible (window) ||
        ::GetWindow (window, GW_OWNER) != nullptr)
        return TRUE;

    search.found = window;
    return FALSE;
}
} // namespace

bool bringRunningWindowForward (long processId)
{
    if (processId <= 0)
        return false;

    Search search { static_cast<DWORD> (processId) };
    ::EnumWindows (&look, reinterpret_cast<LPARAM> (&search));

    if (search.found == nullptr)
        return false;

    if (::IsIconic (search.found))
        ::ShowWindow (search.found, SW_RESTORE);

    // The start the user has just made is the foreground process, which may hand the foreground on.
    ::SetForegroundWindow (search.found);
    return true;
}
