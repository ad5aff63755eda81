/*
 * Pairs JUCE's name for the system with the version numbers that ntdll reports, and gives the name
 * alone when those cannot be had.
 */
#include "runlog/RunLog.h"

#include <windows.h>

namespace runlog
{
std::string systemName()
{
    // GetVersionEx answers what the manifest declares; the kernel's own call tells the real version.
    using RtlGetVersion = LONG (WINAPI*) (OSVERSIONINFOW*);
    OSVERSIONINFOW info {};
    // The call reads this size to tell which structure it is given, so it is set first.
    info.dwOSVersionInfoSize = sizeof info;

    // GetModuleHandle takes no reference, so there is nothing to free.
    if (const auto ntdll = ::GetModuleHandleW (L"ntdll.dll"))
        if (const auto call = reinterpret_cast<RtlGetVersion> (
                reinterpret_cast<void*> (::GetProcAddress (ntdll, "RtlGetVersion"))))
            if (call (&info) == 0)
                return juce::SystemStats::getOperatingSystemName().toStdString() + " (" +
                       std::to_string (info.dwMajorVersion) + "." + std::to_string (info.dwMinorVersion) +
                       ", build " + std::to_string (info.dwBuildNumber) + ")";

    return juce::SystemStats::getOperatingSystemName().toStdString();
}
} // namespace runlog
