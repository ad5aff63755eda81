#pragma once

// Put in front of every file of the fuzz build, the library sources and JUCE's included.

#include <cstdint>

#if defined(__clang__) && ! __has_builtin(__builtin_source_location)
// Clang 14 lacks the builtin that the standard library's source_location is made of, so the fuzz build
// brings one of its own, made of the older builtins that a default argument evaluates at the call site.
namespace std
{
struct source_location
{
    static constexpr source_location current (const char* file = __builtin_FILE(),
                                              uint_least32_t line = __builtin_LINE(),
                                              uint_least32_t column = __builtin_COLUMN(),
                                              const char* function = __builtin_FUNCTION()) noexcept
    {
        source_location location;
        location.fileName = file;
        location.functionName = function;
        location.lineNumber = line;
        location.columnNumber = column;
        return location;
    }

    constexpr source_location() noexcept = default;

    constexpr const char* file_name() const noexcept { return fileName; }
    constexpr const char* function_name() const noexcept { return functionName; }
    constexpr uint_least32_t line() const noexcept { return lineNumber; }
    constexpr uint_least32_t column() const noexcept { return columnNumber; }

private:
    const char* fileName = "";
    const char* functionName = "";
    uint_least32_t lineNumber = 0;
    uint_least32_t columnNumber = 0;
};
} // namespace std
#endif

// A failed JUCE assertion is a finding: stop there, with the stack, instead of logging it and going on.
#define JUCE_LOG_CURRENT_ASSERTION __builtin_trap();
