#include "vl/windows/ErrorText.h"

#include "vl/windows/DeviceTree.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fmt/format.h>

namespace vl::windows
{
std::string errorText (unsigned long code)
{
    wchar_t text[512] {};
    auto length = ::FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                    0, text, static_cast<DWORD> (std::size (text)), nullptr);

    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        text[--length] = L'\0';

    // SetupAPI's and the trust provider's codes are HRESULT-like: shown in hex, as Windows' documents list
    // them.
    const auto number = code > 0xFFFF ? fmt::format ("0x{:08X}", code) : fmt::format ("{}", code);
    return length == 0 ? fmt::format ("error {}", number) : fmt::format ("{} ({})", narrow (text), number);
}
} // namespace vl::windows
