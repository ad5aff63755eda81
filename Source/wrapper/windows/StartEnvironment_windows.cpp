#include "wrapper/windows/StartEnvironment.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace
{
// Never destroyed, like the log: a task left running while the process ends may still start a tool.
std::mutex& environmentMutex()
{
    static auto& instance = *new std::mutex;
    return instance;
}

std::wstring wide (const std::string& text)
{
    if (text.empty())
        return {};

    const auto size =
        ::MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), nullptr, 0);
    std::wstring result (static_cast<std::size_t> (std::max (size, 0)), L'\0');
    ::MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), result.data(), size);
    return result;
}

std::optional<std::wstring> valueOf (const std::wstring& name)
{
    std::wstring value (256, L'\0');

    for (;;)
    {
        ::SetLastError (ERROR_SUCCESS);
        const auto size =
            ::GetEnvironmentVariableW (name.c_str(), value.data(), static_cast<DWORD> (value.size()));

        if (size == 0)
        {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;

            return std::wstring(); // set, and empty
        }

        if (size < value.size())
        {
            value.resize (size);
            return value;
        }

        value.resize (size);
    }
}
} // namespace

StartEnvironment::StartEnvironment (const ChildEnvironment& environment) : lock (environmentMutex())
{
    // Emptying this process's environment would take it from every thread at once; only pkexec, which
    // Windows has not, asks for a clean one.
    if (environment.clean)
        return;

    for (const auto& [name, value] : environment.variables)
    {
        auto key = wide (name);
        previous.emplace_back (key, valueOf (key));

        if (! ::SetEnvironmentVariableW (key.c_str(), wide (value).c_str()))
            return; // put back as this goes
    }

    set = true;
}

StartEnvironment::~StartEnvironment()
{
    for (auto entry = previous.rbegin(); entry != previous.rend(); ++entry)
        ::SetEnvironmentVariableW (entry->first.c_str(), entry->second ? entry->second->c_str() : nullptr);
}
