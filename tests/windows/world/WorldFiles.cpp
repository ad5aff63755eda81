#include "WorldFiles.h"

#include "WideText.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

namespace wineworld
{
namespace
{
/** The command line after the program's name, which Windows passes as written by the parent. */
std::wstring argumentText()
{
    const std::wstring line = ::GetCommandLineW();
    std::size_t at = 0;

    // A quoted program name may hold spaces, so it ends at the next quote: "C:\a b\t.exe" -l
    // leaves -l. With no closing quote nothing is left.
    if (! line.empty() && line[0] == L'"')
    {
        at = line.find (L'"', 1);
        at = at == std::wstring::npos ? line.size() : at + 1;
    }
    else
    {
        while (at < line.size() && line[at] != L' ' && line[at] != L'\t')
            ++at;
    }

    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t'))
        ++at;

    return line.substr (at);
}
} // namespace

std::optional<std::wstring> worldFolder()
{
    wchar_t folder[MAX_PATH] {};
    const auto size = ::GetEnvironmentVariableW (L"SENTROX_WINE_WORLD", folder, MAX_PATH);

    // Zero means unset or empty. For a value that does not fit, the call returns the size it
    // needs, which is at least MAX_PATH, and the value is refused rather than cut.
    if (size == 0 || size >= MAX_PATH)
        return std::nullopt;

    return std::wstring (folder, size);
}

std::wstring worldFile (const std::wstring& folder, const wchar_t* name)
{
    auto path = folder;

    if (! path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';

    return path + name;
}

std::vector<std::string> arguments()
{
    int count = 0;
    auto** words = ::CommandLineToArgvW (::GetCommandLineW(), &count);
    std::vector<std::string> result;

    // Starts at 1 to pass over the program's name; a failed split gives no arguments.
    for (int i = 1; words != nullptr && i < count; ++i)
        result.push_back (narrow (words[i]));

    ::LocalFree (words);
    return result;
}

bool logCall (const std::wstring& folder, const char* tool)
{
    const auto line = std::string (tool) + " " + narrow (argumentText()) + "\n";
    // Appended in one write, so that the lines of tools that run at once never mix.
    const auto file = ::CreateFileW (worldFile (folder, L"calls.log").c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
        return false;

    DWORD written = 0;
    const auto done = ::WriteFile (file, line.data(), static_cast<DWORD> (line.size()), &written, nullptr) &&
                      written == line.size();
    ::CloseHandle (file);
    return done;
}

std::optional<std::wstring> startStandIn (const char* tool)
{
    // Has to come before anything is printed: the buffering of a stream can only be set before its
    // first use.
    std::setvbuf (stdout, nullptr, _IONBF, 0);
    auto folder = worldFolder();

    if (! folder || ! logCall (*folder, tool))
    {
        const std::string name (tool);
        std::fprintf (stderr, "%s stand-in: SENTROX_WINE_WORLD names no world folder to log to\n",
                      name.substr (0, name.rfind (".exe")).c_str());
        return std::nullopt;
    }

    return folder;
}
} // namespace wineworld
