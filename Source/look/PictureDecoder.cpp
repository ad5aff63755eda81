#include "look/PictureDecoder.h"

#include <BinaryData.h>

#include <system_error>
#include <thread>

namespace
{
// The key juce::ImageCache::getFromMemory files a picture under: the address of its encoded bytes.
juce::int64 cacheKey (const void* data)
{
    return (juce::int64) (juce::pointer_sized_int) data;
}
} // namespace

struct PictureDecoder::Job
{
    const void* data = nullptr;
    int size = 0;
    juce::Image image;
    std::thread thread;

    // Decoding touches nothing shared (JUCE's PNG reader keeps its state per call); only the cache is, and
    // collect() fills that on the owner's thread.
    void decode() { image = juce::ImageFileFormat::loadFrom (data, (size_t) size); }

    void finish()
    {
        if (thread.joinable())
            thread.join();
    }
};

PictureDecoder::PictureDecoder (const std::vector<std::string>& resourceNames)
{
    for (const auto& name : resourceNames)
    {
        auto job = std::make_unique<Job>();
        job->data = BinaryData::getNamedResource (name.c_str(), job->size);

        if (job->data == nullptr || juce::ImageCache::getFromHashCode (cacheKey (job->data)).isValid())
            continue;

        try
        {
            job->thread = std::thread ([raw = job.get()] { raw->decode(); });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: this one is decoded in collect() instead.
        }

        jobs.push_back (std::move (job));
    }
}

PictureDecoder::~PictureDecoder()
{
    for (auto& job : jobs)
        job->finish();
}

void PictureDecoder::collect()
{
    for (auto& job : jobs)
    {
        if (job->thread.joinable())
            job->finish();
        else
            job->decode();

        // A name given twice is cached once.
        if (job->image.isValid() && juce::ImageCache::getFromHashCode (cacheKey (job->data)).isNull())
            juce::ImageCache::addImageToCache (job->image, cacheKey (job->data));
    }

    jobs.clear();
}
