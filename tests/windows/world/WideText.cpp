/*
 * Converts text between UTF-8 and UTF-16. Each function calls the Windows converter twice: first
 * without a buffer to learn the length, then to fill a string of exactly that length.
 */
#include "WideText.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace wineworld
{
std::wstring wide (const std::string& text)
{
    // The converter treats an input length of zero as an error, so empty text returns before the
    // call.
    if (text.empty())
        return {};

    const auto size =
        ::MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), nullptr, 0);
    std::wstring result (static_cast<std::size_t> (size > 0 ? size : 0), L'\0');
    ::MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), result.data(), size);
    return result;
}

std::string narrow (const std::wstring& text)
{
    if (text.empty())
        return {};

    const auto size = ::WideCharToMultiByte (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), nullptr,
                                             0, nullptr, nullptr);
    std::string result (static_cast<std::size_t> (size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), result.data(), size,
                           nullptr, nullptr);
    return result;
}
} // namespace wineworld
