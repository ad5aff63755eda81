#include "ScreenFit.h"

#include <algorithm>

namespace
{
/** Start and length of the content along one axis. */
std::pair<int, int> fitAxis (int areaStart, int areaLength, int frameBefore, int frameAfter, int wanted,
                             int least)
{
    const int length = std::max (least, std::min (wanted, areaLength - frameBefore - frameAfter));
    const int outer = length + frameBefore + frameAfter;
    const int outerStart = outer <= areaLength ? areaStart + (areaLength - outer) / 2 : areaStart;
    return { outerStart + frameBefore, length };
}
} // namespace

juce::Rectangle<int> fitOnScreen (juce::Rectangle<int> workArea, juce::BorderSize<int> frame,
                                  juce::Point<int> wantedSize, juce::Point<int> leastSize)
{
    const auto [x, width] = fitAxis (workArea.getX(), workArea.getWidth(), frame.getLeft(), frame.getRight(),
                                     wantedSize.x, leastSize.x);
    const auto [y, height] = fitAxis (workArea.getY(), workArea.getHeight(), frame.getTop(),
                                      frame.getBottom(), wantedSize.y, leastSize.y);
    return { x, y, width, height };
}
