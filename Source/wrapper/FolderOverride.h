#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** A folder that tests may put in place of the product's own, read and set from any thread. */
class FolderOverride
{
public:
    /** The test's folder, or the given one when no test has set any. */
    juce::File orElse (const juce::File& own) const
    {
        const std::lock_guard lock (mutex);
        return folder != juce::File() ? folder : own;
    }

    /** An empty File takes the test's folder away again. */
    void set (const juce::File& replacement)
    {
        const std::lock_guard lock (mutex);
        folder = replacement;
    }

private:
    mutable std::mutex mutex; // guards folder
    juce::File folder;
};
