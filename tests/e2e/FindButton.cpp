// Finds the action button on a screenshot of the updater window:
//   find-button <png>   prints "X Y", the button's centre in window coordinates, and exits 0;
//                       exits 1 when the screen has no button, 2 when the file is no image

#include "look/Theme.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
// Anti-aliasing and a screen's colour depth move the fill a little off the theme colour.
constexpr int channelTolerance = 16;
// The spinner's arc and the red line on the amp are a few hundred pixels; a button is over ten thousand.
constexpr int minimumArea = 2000;

bool isButtonFill (juce::Colour c)
{
    const auto near = [c] (juce::Colour fill)
    {
        const auto close = [] (juce::uint8 a, juce::uint8 b)
        { return std::abs ((int) a - (int) b) <= channelTolerance; };
        return close (c.getRed(), fill.getRed()) && close (c.getGreen(), fill.getGreen()) &&
               close (c.getBlue(), fill.getBlue());
    };

    // Drawn darker once while highlighted: a button shown under a pointer that has just left may keep that
    // look until the pointer comes back, since it never saw the pointer enter.
    return near (theme::accentRed) || near (theme::accentRed.darker (0.4f));
}

/** The bounds of the largest 4-connected region of the button colour, if any is big enough. */
std::optional<juce::Rectangle<int>> largestRegion (const juce::Image& image)
{
    const int w = image.getWidth(), h = image.getHeight();
    std::vector<bool> fill ((size_t) (w * h));
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                fill[(size_t) (y * w + x)] = isButtonFill (pixels.getPixelColour (x, y));
    }

    std::optional<juce::Rectangle<int>> best;
    int bestArea = 0;
    std::vector<int> stack;

    for (int start = 0; start < w * h; ++start)
    {
        if (! fill[(size_t) start])
            continue;

        int area = 0, left = w, top = h, right = 0, bottom = 0;
        fill[(size_t) start] = false;
        stack.push_back (start);

        while (! stack.empty())
        {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            ++area;
            left = std::min (left, x);
            right = std::max (right, x);
            top = std::min (top, y);
            bottom = std::max (bottom, y);

            const auto visit = [&] (int nx, int ny)
            {
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && fill[(size_t) (ny * w + nx)])
                {
                    fill[(size_t) (ny * w + nx)] = false;
                    stack.push_back (ny * w + nx);
                }
            };
            visit (x - 1, y);
            visit (x + 1, y);
            visit (x, y - 1);
            visit (x, y + 1);
        }

        if (area >= minimumArea && area > bestArea)
        {
            bestArea = area;
            best = juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
        }
    }

    return best;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: find-button <png>\n";
        return 2;
    }

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto image = juce::ImageFileFormat::loadFrom (file);

    if (! image.isValid())
    {
        std::cerr << "find-button: cannot read " << argv[1] << "\n";
        return 2;
    }

    const auto button = largestRegion (image);

    if (! button)
    {
        std::cerr << "find-button: no button on " << argv[1] << "\n";
        return 1;
    }

    // The box's centre, not the pixels' mean: the white label leaves holes off centre.
    const auto centre = button->getCentre();
    std::cout << centre.getX() << " " << centre.getY() << "\n";
    return 0;
}
