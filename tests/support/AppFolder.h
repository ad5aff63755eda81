#pragma once

#include "Files.h"
#include "wrapper/Subprocess.h"

#include <juce_core/juce_core.h>

#include <filesystem>

namespace testsupport
{
/** A temporary folder that stands in for the application's own folder while it lives: tools and images
    beside the executable are looked for here. */
class AppFolder
{
public:
    AppFolder() { overrideAppDirectoryForTests (juce::File (folder.path().string())); }
    ~AppFolder() { overrideAppDirectoryForTests (juce::File()); }

    AppFolder (const AppFolder&) = delete;
    AppFolder& operator= (const AppFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder.path(); }

    /** The folder of a model's images, made when missing. */
    std::filesystem::path images (const std::string& slug) const
    {
        const auto result = path() / "Images" / slug;
        std::filesystem::create_directories (result);
        return result;
    }

private:
    TempFolder folder { "sentrox app" }; // a blank in the path must not split an argument
};
} // namespace testsupport
