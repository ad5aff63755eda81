#include "look/FontSetup.h"

#include "look/Theme.h"
#include "wrapper/Subprocess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>
#include <string>

#if JUCE_LINUX
namespace
{
constexpr const char* fontPathVariable = "JUCE_FONT_PATH";

// JUCE splits the variable at these and reads an empty list as none, falling back to fontconfig's folders.
constexpr const char* listSeparators = ";,";

bool namesAFolder (const char* value)
{
    auto folders = juce::StringArray::fromTokens (juce::String::fromUTF8 (value), listSeparators, "");
    folders.removeEmptyStrings (true);
    return ! folders.isEmpty();
}

/** What JUCE is to read: the program's folder, or, where its path cannot stand in JUCE's list (a separator
    in it would split it into other folders, relative ones read against the working directory), none. */
std::string ownFontPath()
{
    const auto folder = fontsFolder().getFullPathName();

    if (folder.containsAnyOf (listSeparators))
        return "/dev/null";

    return folder.toStdString();
}
} // namespace
#endif

juce::File fontsFolder()
{
    return appDirectory().getChildFile ("fonts");
}

void setUpFonts()
{
    const auto useRoboto = []
    { juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (theme::regularTypeface()); };

#if ! JUCE_LINUX
    // JUCE's font list elsewhere is the system's own (GDI on Windows), made without reading any files.
    useRoboto();
#else
    const char* userValue = std::getenv (fontPathVariable);

    if (userValue != nullptr && namesAFolder (userValue))
    {
        useRoboto();
        return;
    }

    // JUCE makes its font list with the first typeface, even one from memory, by opening every font file of
    // the folders it is given; fontconfig's are the system's, hundreds of files on a desktop.
    const auto before = userValue != nullptr ? std::optional<std::string> (userValue) : std::nullopt;
    ::setenv (fontPathVariable, ownFontPath().c_str(), 1);

    // The first typeface: the list is made now, from the folder just named.
    useRoboto();

    // The tools the program runs see the environment it was given.
    if (before.has_value())
        ::setenv (fontPathVariable, before->c_str(), 1);
    else
        ::unsetenv (fontPathVariable);
#endif
}
