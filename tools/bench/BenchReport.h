#pragma once

#include <fmt/format.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace bench
{
/** Wall-clock nanoseconds since the epoch: the clock the launcher reads before it starts the program, so
    that a time taken in here and one taken out there can be subtracted. */
inline std::int64_t wallNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds> (system_clock::now().time_since_epoch()).count();
}

/** The measurements of one run, a line each ("<wall ns> <key> <text>"), appended to the file that
    SENTROX_BENCH_REPORT names; with no such file, nothing is written. Any thread. */
class Report
{
public:
    Report()
    {
        if (const char* path = std::getenv ("SENTROX_BENCH_REPORT"); path != nullptr && *path != 0)
            file = std::fopen (path, "a");
    }

    ~Report()
    {
        if (file != nullptr)
            std::fclose (file);
    }

    Report (const Report&) = delete;
    Report& operator= (const Report&) = delete;

    void write (std::string_view key, std::string_view text = {})
    {
        const auto now = wallNanoseconds();
        const std::lock_guard lock (fileMutex);

        if (file == nullptr)
            return;

        fmt::print (file, "{} {} {}\n", now, key, text);
        std::fflush (file);
    }

private:
    std::mutex fileMutex; // guards file
    std::FILE* file = nullptr;
};

/** Laid over a window's content, transparent and deaf to the mouse: its paint is the last of the first
    frame, after which JUCE only copies the frame to the X server. Reports that moment once. */
class FirstPaintProbe final : public juce::Component
{
public:
    FirstPaintProbe (Report& target, std::function<void()> afterFirstPaint)
        : report (target), onFirstPaint (std::move (afterFirstPaint))
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void paint (juce::Graphics&) override
    {
        if (painted)
            return;

        painted = true;
        report.write ("first-paint");

        if (onFirstPaint)
            juce::MessageManager::callAsync (onFirstPaint);
    }

private:
    Report& report;
    std::function<void()> onFirstPaint;
    bool painted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirstPaintProbe)
};

/** The bench run's mode, from SENTROX_BENCH_MODE. */
inline juce::String modeFromEnvironment()
{
    const char* mode = std::getenv ("SENTROX_BENCH_MODE");
    return mode != nullptr ? juce::String (mode) : juce::String();
}
} // namespace bench
