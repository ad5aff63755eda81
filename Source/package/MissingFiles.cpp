/*
 * Finds the first obstacle to a flash stage and turns it into one message that says what to do
 * about it. Both checks look at the tool first and the image files second, and return at the first
 * failure, so a missing tool hides missing images until the next try. Every message goes through
 * say(), so the log and the caller get the same text.
 */
#include "package/MissingFiles.h"

#include "Product.h"
#include "vl/log/Logger.h"
#include "wrapper/EspWrapper.h"
#include "wrapper/FlashTool.h"

namespace package
{
namespace
{
// Debian's own pip refuses to install beside the system's packages; pipx puts the tool on the user's PATH.
#if JUCE_WINDOWS
constexpr const char* installCommand = "pip install esptool";
#else
constexpr const char* installCommand = "pipx install esptool";
#endif

std::string say (std::string detail)
{
    // The text is passed as an argument, not as the format, so braces in a path are logged as they
    // stand.
    vl::log::logger().error ("{}", detail);
    return detail;
}

/** The files of the list that the folder lacks, by name; empty when it has them all. */
std::optional<std::string> lacking (const juce::File& folder, const juce::StringArray& names)
{
    juce::StringArray missing;

    // Goes through the whole list instead of stopping at the first gap, so one message names every
    // absent file.
    for (const auto& name : names)
        if (! folder.getChildFile (name).existsAsFile())
            missing.add (name);

    if (missing.isEmpty())
        return std::nullopt;

    const auto& model = product::current().name;
    // With only version.txt absent this reads "version.txt is not in"; with two names they are
    // joined by a comma and "are" follows.
    return say ("The firmware package of the " + model +
                " is incomplete: " + missing.joinIntoString (", ").toStdString() +
                (missing.size() == 1 ? " is" : " are") + " not in " + folder.getFullPathName().toStdString() +
                ". Reinstall the updater with its firmware package, then try again.");
}
/** A tool that is there, but that this user may not run. */
std::string notRunnable (const juce::File& tool)
{
    return tool.getFileName().toStdString() + " beside the updater (" + tool.getFullPathName().toStdString() +
           ") cannot be run: it is not executable. Make it executable (chmod +x), or reinstall it, then try "
           "again.";
}
} // namespace

std::optional<std::string> missingForModule()
{
    if (! flashtool::findEsptool())
    {
        const juce::File beside (flashtool::toolPath ("esptool"));

        // A file that exists although the search failed is taken as one this user may not run, so
        // the advice is chmod, not installing.
        if (beside.existsAsFile())
            return say (notRunnable (beside));

        return say (
            beside.getFileName().toStdString() + " was not found: it is neither beside the updater (" +
            beside.getFullPathName().toStdString() + ") nor on the PATH. Install esptool (for example with " +
            installCommand + "), or put it beside the updater, then try again.");
    }

    return lacking (esp::imageFolder(), esp::imageSetFiles());
}

std::optional<std::string> missingForFirmware()
{
    const juce::File dfuTool (flashtool::toolPath ("dfu-util"));

    // Unlike esptool, this tool gets no PATH fallback: only the path from toolPath counts.
    if (dfuTool.existsAsFile() && ! flashtool::isRunnable (dfuTool))
        return say (notRunnable (dfuTool));

    if (! dfuTool.existsAsFile())
        return say (dfuTool.getFileName().toStdString() + " was not found beside the updater (" +
                    dfuTool.getFullPathName().toStdString() + "). Reinstall the updater, then try again.");

    return lacking (flashtool::modelImagesFolder(),
                    { juce::String (product::current().fwFileName), "version.txt" });
}
} // namespace package
