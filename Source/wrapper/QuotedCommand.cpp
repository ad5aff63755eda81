#include "QuotedCommand.h"

#include <algorithm>
#include <string_view>

namespace subprocess
{
namespace
{
bool isShellSafe (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view ("_@%+=:,./-").find (c) != std::string_view::npos;
}

std::string shellWord (const std::string& word)
{
    if (! word.empty() && std::all_of (word.begin(), word.end(), isShellSafe))
        return word;

    // Inside single quotes nothing is special but the quote itself, which closes, is escaped and reopens.
    std::string quoted = "'";

    for (const auto c : word)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);

    return quoted + "'";
}

std::string windowsWord (const std::string& word)
{
    if (! word.empty() && word.find_first_of (" \t\n\v\"") == std::string::npos)
        return word;

    // Backslashes are literal unless a quote follows them: then each one needs its double, and the quote its
    // own backslash; the closing quote counts as such a quote.
    std::string quoted = "\"";
    std::size_t backslashes = 0;

    for (const auto c : word)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }

        quoted.append (c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }

    quoted.append (backslashes * 2, '\\');
    return quoted + "\"";
}

template <typename Quote>
std::string joined (const juce::StringArray& command, Quote quote)
{
    std::string line;

    for (const auto& argument : command)
    {
        if (! line.empty())
            line += ' ';

        line += quote (argument.toStdString());
    }

    return line;
}
} // namespace

std::string shellQuoted (const juce::StringArray& command)
{
    return joined (command, shellWord);
}

std::string windowsCommandLine (const juce::StringArray& command)
{
    return joined (command, windowsWord);
}

std::string loggedCommand (const juce::StringArray& command)
{
#if JUCE_WINDOWS
    return windowsCommandLine (command);
#else
    return shellQuoted (command);
#endif
}
} // namespace subprocess
