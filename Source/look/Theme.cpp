/*
 * Supplies the program's Roboto fonts at fixed heights from font data compiled into it. The first
 * call to any of the functions makes the Typefaces singleton, which loads all three weights
 * together; later calls only build a light juce::Font around a typeface already held.
 */
#include "Theme.h"

#include <BinaryData.h>

namespace theme
{
namespace
{
/** The typefaces are made once and released when JUCE shuts down, ahead of its leak checks. */
class Typefaces final : private juce::DeletedAtShutdown
{
public:
    Typefaces() = default;
    // Resets the singleton pointer, which would otherwise still point at the deleted object.
    ~Typefaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr bold = load (BinaryData::RobotoBold_ttf, BinaryData::RobotoBold_ttfSize);
    const juce::Typeface::Ptr medium = load (BinaryData::RobotoMedium_ttf, BinaryData::RobotoMedium_ttfSize);
    const juce::Typeface::Ptr regular =
        load (BinaryData::RobotoRegular_ttf, BinaryData::RobotoRegular_ttfSize);

    // getInstance() creates the object without taking a lock, so callers must stay on one thread.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Typefaces)

private:
    static juce::Typeface::Ptr load (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    }
};

JUCE_IMPLEMENT_SINGLETON (Typefaces)

juce::Font make (const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font (typeface).withHeight (height);
}
} // namespace

juce::Font fontMedium14()
{
    return make (Typefaces::getInstance()->medium, 14.0f);
}

juce::Font fontBold14()
{
    return make (Typefaces::getInstance()->bold, 14.0f);
}

juce::Font fontRegular16()
{
    return make (Typefaces::getInstance()->regular, 16.0f);
}

juce::Font fontBold18()
{
    return make (Typefaces::getInstance()->bold, 18.0f);
}

juce::Typeface::Ptr regularTypeface()
{
    return Typefaces::getInstance()->regular;
}
} // namespace theme
