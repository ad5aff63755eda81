#pragma once

#include <string>

/** UTF-8 and UTF-16, as the world's programs speak to Windows. Windows only. */
namespace wineworld
{
std::wstring wide (const std::string& text);
std::string narrow (const std::wstring& text);
} // namespace wineworld
