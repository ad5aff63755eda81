#pragma once

#include <optional>
#include <string>
#include <vector>

/** The world's folder (SENTROX_WINE_WORLD, a Windows path) and what lies in it: the flash images of the
    module (esp.flash) and of the main MCU (mcu.flash), and calls.log, one line for each command line a
    stand-in got. Windows only. */
namespace wineworld
{
/** The folder; none when the variable is unset or empty. */
std::optional<std::wstring> worldFolder();

/** The file of that name in the world's folder. */
std::wstring worldFile (const std::wstring& folder, const wchar_t* name);

/** This process's arguments after the program's name, as Windows splits a command line, in UTF-8. */
std::vector<std::string> arguments();

/** Adds "<tool> <the command line after the program's name>" to calls.log, exactly as it was given. False
    when the log cannot be written. */
bool logCall (const std::wstring& folder, const char* tool);

/** What every stand-in does first: standard output unbuffered, so that it stays in order with standard error
    and each line is out as soon as it is printed, and the call logged under the tool's file name
   ("dfu-util.exe"). The world's folder; none, with the reason on standard error, when there is no world to
   log to. */
std::optional<std::wstring> startStandIn (const char* tool);
} // namespace wineworld
