#include "Clock.h"

#include <atomic>
#include <thread>

namespace vl::clock
{
namespace
{
class SteadyClock final : public Source
{
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepFor (std::chrono::milliseconds duration) override { std::this_thread::sleep_for (duration); }
};

std::atomic<Source*> installed { nullptr };

Source& source()
{
    // Never destroyed: a task left running when the window closed keeps timing its tool while the
    // process ends.
    static auto& steadyClock = *new SteadyClock;
    auto* s = installed.load();
    return s != nullptr ? *s : steadyClock;
}
} // namespace

TimePoint now()
{
    return source().now();
}

void sleepFor (std::chrono::milliseconds duration)
{
    source().sleepFor (duration);
}

void sleepUntil (TimePoint moment)
{
    const auto left = moment - now();

    // Rounded up, so that the moment has really passed on return.
    if (left > TimePoint::duration::zero())
        sleepFor (std::chrono::ceil<std::chrono::milliseconds> (left));
}

void setSource (Source* s)
{
    installed.store (s);
}
} // namespace vl::clock
