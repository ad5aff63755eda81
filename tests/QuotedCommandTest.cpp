#include "wrapper/QuotedCommand.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#if JUCE_WINDOWS
#include <windows.h>

#include <shellapi.h>
#endif

namespace
{
/** Arguments a tool's command line can hold: paths with blanks (a user's folder), quotes, a trailing
   backslash (a Windows folder), shell characters, an empty word. */
const juce::StringArray tricky { "/opt/My Images/app.bin",
                                 "it's",
                                 "say \"hi\"",
                                 "C:\\Program Files\\",
                                 "a\\\\\"b",
                                 "",
                                 "$HOME;*",
                                 "tab\there",
                                 "back\\slash" };

const struct
{
    juce::StringArray command;
    std::string shell;
    std::string windows;
} cases[] = {
    // Words that need nothing stand as they are, on both platforms.
    { { "/usr/lib/x/esptool", "--port", "/dev/ttyACM1", "0x10000", "ESP32bin/app.bin", "-p", "1-1.4",
        "a@b:c,d+e%" },
      "/usr/lib/x/esptool --port /dev/ttyACM1 0x10000 ESP32bin/app.bin -p 1-1.4 a@b:c,d+e%",
      "/usr/lib/x/esptool --port /dev/ttyACM1 0x10000 ESP32bin/app.bin -p 1-1.4 a@b:c,d+e%" },
    { { "C:\\Program Files\\Sentrox\\esptool.exe", "--port", "COM6", "C:\\Users\\A B\\Images\\app.bin" },
      "'C:\\Program Files\\Sentrox\\esptool.exe' --port COM6 'C:\\Users\\A B\\Images\\app.bin'",
      "\"C:\\Program Files\\Sentrox\\esptool.exe\" --port COM6 \"C:\\Users\\A B\\Images\\app.bin\"" },
    { { "tool", "it's", "say \"hi\"", "" },
      "tool 'it'\\''s' 'say \"hi\"' ''",
      "tool it's \"say \\\"hi\\\"\" \"\"" },
    // A backslash is doubled only where a quote follows it, also the closing one.
    { { "tool", "C:\\Program Files\\", "a\\\\\"b", "back\\slash" },
      "tool 'C:\\Program Files\\' 'a\\\\\"b' 'back\\slash'",
      "tool \"C:\\Program Files\\\\\" \"a\\\\\\\\\\\"b\" back\\slash" },
};
} // namespace

TEST (QuotedCommand, QuotesOnlyTheWordsThatNeedIt)
{
    for (const auto& c : cases)
    {
        EXPECT_EQ (subprocess::shellQuoted (c.command), c.shell);
        EXPECT_EQ (subprocess::windowsCommandLine (c.command), c.windows);
    }
}

namespace
{
std::vector<std::string> wordsOf (const juce::StringArray& command)
{
    std::vector<std::string> words;

    for (const auto& word : command)
        words.push_back (word.toStdString());

    return words;
}
} // namespace

#if JUCE_WINDOWS
// Windows' own parser splits the line the program starts a tool with back into the same arguments.
TEST (QuotedCommand, WindowsSplitsTheLineBackIntoTheSameArguments)
{
    juce::StringArray command { "C:\\Program Files\\Sentrox Firmware Updater\\esptool.exe" };
    command.addArray (tricky);
    const auto line = juce::String (subprocess::windowsCommandLine (command));

    int count = 0;
    const auto arguments = ::CommandLineToArgvW (line.toWideCharPointer(), &count);
    ASSERT_NE (arguments, nullptr);

    std::vector<std::string> words;

    for (int i = 0; i < count; ++i)
        words.push_back (juce::String (arguments[i]).toStdString());

    ::LocalFree (arguments);
    EXPECT_EQ (words, wordsOf (command));
}
#else
// The logged line, given to the shell, is the command again, word for word.
TEST (QuotedCommand, TheShellReadsTheLoggedLineBackIntoTheSameWords)
{
    juce::StringArray command { "printf", "%s\\037" };
    command.addArray (tricky);

    juce::ChildProcess shell;
    ASSERT_TRUE (shell.start (juce::StringArray { "/bin/sh", "-c", subprocess::loggedCommand (command) }));
    const auto output = shell.readAllProcessOutput().toStdString();

    std::vector<std::string> words;

    for (std::size_t start = 0, end; (end = output.find ('\037', start)) != std::string::npos;
         start = end + 1)
        words.push_back (output.substr (start, end - start));

    EXPECT_EQ (words, wordsOf (tricky));
}
#endif
