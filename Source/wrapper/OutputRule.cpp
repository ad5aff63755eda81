/*
 * Counts texts in a byte stream and judges the counts against alternative rules. Each byte goes to
 * every counter of every rule; the verdict is worked out afresh when asked, so a late failure text
 * can turn it back to false.
 */
#include "OutputRule.h"

void OutputJudge::TextCount::feed (char byte)
{
    if (wanted.empty())
        return;

    recent.push_back (byte);

    if (recent.size() >= wanted.size() &&
        recent.compare (recent.size() - wanted.size(), wanted.size(), wanted) == 0)
    {
        ++found;
        // Starting afresh keeps matches from sharing bytes: "aa" fed "aaa" counts once.
        recent.clear();
    }
    else if (recent.size() >= 2 * wanted.size() + 256)
    {
        // An unfinished match is shorter than the text, so this tail suffices: for 4 bytes, 264
        // are cut to 4.
        recent.erase (0, recent.size() - wanted.size());
    }
}

OutputJudge::OutputJudge (const std::vector<OutputRule>& rules)
{
    for (const auto& rule : rules)
    {
        auto& one = judged.emplace_back();

        for (const auto& need : rule.needs)
            one.needs.emplace_back (TextCount (need.text), need.times);

        for (const auto& failure : rule.failures)
            one.failures.emplace_back (failure);
    }
}

void OutputJudge::feed (char byte)
{
    for (auto& one : judged)
    {
        for (auto& need : one.needs)
            need.first.feed (byte);

        for (auto& failure : one.failures)
            failure.feed (byte);
    }
}

bool OutputJudge::satisfied() const
{
    for (const auto& one : judged)
    {
        bool met = true;

        for (const auto& [text, times] : one.needs)
            met = met && (text.isEmpty() || text.count() >= times);

        // An empty failure text is never counted, so it fails nothing.
        for (const auto& failure : one.failures)
            met = met && failure.count() == 0;

        if (met)
            return true;
    }

    // Also the answer when there are no rules.
    return false;
}
