#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>
#include <vector>

/** Decodes pictures compiled into the program side by side, each on a thread of its own, while its owner
    goes on with other work. collect() waits for them and puts them into JUCE's image cache, where
    loadResourceImage then finds them decoded. Pictures that are cached already, and names that are not
    compiled in, are left out. Made, collected and destroyed on the message thread. */
class PictureDecoder final
{
public:
    explicit PictureDecoder (const std::vector<std::string>& resourceNames);

    /** Waits for any decoding still going on; nothing is put into the cache. */
    ~PictureDecoder();

    /** Waits for every picture and caches each one that decoded. Once only. */
    void collect();

private:
    struct Job;
    std::vector<std::unique_ptr<Job>> jobs;

    JUCE_DECLARE_NON_COPYABLE (PictureDecoder)
};
