#pragma once

#include <string>
#include <vector>

/** What a tool's output must show for its run to count as a success: each needed text at least as many
    times as given, and none of the failure texts. An empty needed text is there from the start. */
struct OutputRule
{
    struct Need
    {
        std::string text;
        int times = 1;
    };

    std::vector<Need> needs;
    std::vector<std::string> failures;
};

/** Judges a stream, fed one byte at a time, against rules of which any one is enough. Sees every byte it is
    fed, however long the stream. */
class OutputJudge
{
public:
    explicit OutputJudge (const std::vector<OutputRule>& rules);

    void feed (char byte);

    bool satisfied() const;

private:
    /** How often a text turned up so far, occurrences not overlapping. */
    class TextCount
    {
    public:
        explicit TextCount (std::string text) : wanted (std::move (text)) {}

        void feed (char byte);
        int count() const noexcept { return found; }
        bool isEmpty() const noexcept { return wanted.empty(); }

    private:
        std::string wanted;
        std::string recent; // the latest bytes, enough to hold a match that spans two reads
        int found = 0;
    };

    struct Judged
    {
        std::vector<std::pair<TextCount, int>> needs;
        std::vector<TextCount> failures;
    };

    std::vector<Judged> judged;
};
