#include "instance/InstanceLock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace
{
// For the whole computer, as the program drives the devices attached to it whoever is logged in.
constexpr const wchar_t* objectName = L"Global\\Sentrox Firmware Updater";

std::string describe (DWORD error)
{
    wchar_t* text = nullptr;
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    std::string described = "error " + std::to_string (error);

    if (length > 0 && text != nullptr)
    {
        std::wstring message (text, length);

        while (! message.empty() &&
               (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
            message.pop_back();

        const auto size = ::WideCharToMultiByte (
            CP_UTF8, 0, message.data(), static_cast<int> (message.size()), nullptr, 0, nullptr, nullptr);
        std::string utf8 (static_cast<std::size_t> (size), '\0');
        ::WideCharToMultiByte (CP_UTF8, 0, message.data(), static_cast<int> (message.size()), utf8.data(),
                               size, nullptr, nullptr);
        described = utf8 + " (" + described + ")";
    }

    ::LocalFree (text);
    return described;
}
} // namespace

// A named shared memory object that holds the holder's process id: it exists for as long as a process
// holds it open, and no child inherits it.
InstanceLock::InstanceLock() : where ("Global\\Sentrox Firmware Updater")
{
    ::SetLastError (ERROR_SUCCESS);
    auto* handle =
        ::CreateFileMappingW (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof (DWORD), objectName);
    const auto error = ::GetLastError();

    if (handle == nullptr)
    {
        why = "cannot make " + where + ": " + describe (error);
        return;
    }

    auto* holderSlot =
        static_cast<volatile DWORD*> (::MapViewOfFile (handle, FILE_MAP_ALL_ACCESS, 0, 0, sizeof (DWORD)));

    if (holderSlot == nullptr)
    {
        why = "cannot open " + where + ": " + describe (::GetLastError());
        ::CloseHandle (handle);
        return;
    }

    if (error == ERROR_ALREADY_EXISTS)
    {
        result = Outcome::heldElsewhere;
        holderId = static_cast<long> (*holderSlot);
        ::CloseHandle (handle);
    }
    else
    {
        result = Outcome::held;
        *holderSlot = ::GetCurrentProcessId();
        mapping = handle;
    }

    ::UnmapViewOfFile (const_cast<DWORD*> (holderSlot));
}

InstanceLock::~InstanceLock()
{
    if (mapping != nullptr)
        ::CloseHandle (mapping);
}
