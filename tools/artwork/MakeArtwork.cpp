// Draws the pictures compiled into the updater and writes them as PNG files.
//
//   make-artwork OUTPUT_DIR [PREVIEW_DIR]
//
// With PREVIEW_DIR it also writes each picture as the window shows it, for checking by eye.

#include "Amp.h"
#include "Marks.h"
#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
using juce::Point;
using juce::Rectangle;
using namespace artwork;

// One row of the table below. The draw function works in picture pixels with the origin at the top
// left, and has to keep within width and height itself.
struct Picture
{
    const char* file;
    int width;
    int height;
    bool opaque;
    void (*draw) (juce::Graphics&);
    // 255 leaves the picture as drawn. A lower value sends it through scaleAlpha, which needs the
    // four-byte pixels of a picture that is not opaque.
    juce::uint8 maxAlpha = 255;
};

void drawFrontAt (juce::Graphics& g, Point<float> topLeft, float width)
{
    // The cabinet transform ends with this scope, so a badge drawn afterwards is placed in picture
    // pixels, not cabinet units.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (amp::placeCabinet (topLeft, width));
    amp::drawFront (g);
}

/** The rear with its two call-outs, laid out in a 590 x 590 frame at origin. */
void drawRearScene (juce::Graphics& g, Point<float> origin)
{
    // A width of 440 leaves 75 on either side of the 590 frame. At a scale of 440 / 600 the
    // cabinet is about 337 high, from y 212 to about 549, which keeps the space above free for the
    // labels.
    const auto place = amp::placeCabinet (origin.translated (75.0f, 212.0f), 440.0f);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (place);
        amp::drawRear (g);
    }

    // The context is back in picture pixels here, so the socket rectangles are mapped separately.
    // Lines and lettering thus keep their sizes whatever the cabinet's scale.
    const auto sockets = amp::rearSockets();
    const auto inlet = sockets.mainsInlet.transformedBy (place);
    const auto usb = sockets.usbC.transformedBy (place);
    const auto labelY = origin.y + 112.0f;
    marks::drawCallout (g, inlet, { inlet.getCentreX(), labelY }, "Power", 36.0f);
    marks::drawCallout (g, usb, { usb.getCentreX(), labelY }, "USB-C", 36.0f);
}

// The front pictures share one placement, so that switching between them does not move the amplifier.
void drawNormal (juce::Graphics& g)
{
    // 42.5 + 290 + 42.5 makes up the picture width of 375, so the cabinet is centred.
    drawFrontAt (g, { 42.5f, 42.0f }, 290.0f);
}

void drawWarning (juce::Graphics& g)
{
    drawNormal (g);
    // The cabinet's lower right corner is near (332, 264), so the badge overlaps it. With its
    // collar it reaches 34.2 from its centre, to about (356, 288), still inside 375 x 295.
    marks::drawBadge (g, { 322.0f, 254.0f }, 30.0f, marks::Badge::warning);
}

void drawOk (juce::Graphics& g)
{
    drawFrontAt (g, { 45.0f, 17.0f }, 150.0f);
    marks::drawBadge (g, { 188.0f, 119.0f }, 17.0f, marks::Badge::ok);
}

void drawConnect (juce::Graphics& g)
{
    g.fillAll (palette::connectBackground);
    drawRearScene (g, { 0.0f, 0.0f });
}

void drawRepair (juce::Graphics& g)
{
    // The picture is 750 wide, so 80 on either side centres the 590 frame.
    drawRearScene (g, { 80.0f, 0.0f });
}

void drawHelp (juce::Graphics& g)
{
    marks::drawHelpIcon (g, { 19.0f, 18.0f });
}

void drawRing (juce::Graphics& g)
{
    marks::drawSpinnerRing (g, { 49.0f, 48.0f });
}

const Picture pictures[] = {
    { "help_icon.png", 19, 18, false, drawHelp, 128 },
    { "loading_loop_rim.png", 49, 48, false, drawRing },
    { "sentrox_connect.png", 590, 590, true, drawConnect },
    { "sentrox_normal.png", 375, 295, false, drawNormal },
    { "sentrox_ok.png", 240, 144, false, drawOk },
    { "sentrox_repair.png", 750, 590, false, drawRepair },
    { "sentrox_warning.png", 375, 295, false, drawWarning },
};

/** Scales every pixel's alpha so that full cover becomes maxAlpha. Done on the finished picture, not by
    drawing in a translucent colour, so that the renderer's rounding keeps white pixels exactly white. */
void scaleAlpha (juce::Image& image, juce::uint8 maxAlpha)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    // Adding 127 rounds to the nearest value: with maxAlpha 128, 255 becomes 128 and 100 becomes
    // 50. The product is computed as an int, so it does not overflow a byte.
    const auto scale = [maxAlpha] (juce::uint8 v) { return (juce::uint8) ((v * maxAlpha + 127) / 255); };

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            // PixelARGB holds colour premultiplied by alpha, so all four channels take the same
            // factor. Scaling alpha alone would leave colour values larger than their alpha.
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            pixel->setARGB (scale (pixel->getAlpha()), scale (pixel->getRed()), scale (pixel->getGreen()),
                            scale (pixel->getBlue()));
        }
}

juce::Image render (const Picture& picture)
{
    // RGB has no alpha channel, so an opaque picture is stored without one. The image starts
    // cleared, and the software type keeps its pixels in ordinary memory.
    juce::Image image (picture.opaque ? juce::Image::RGB : juce::Image::ARGB, picture.width, picture.height,
                       true, juce::SoftwareImageType());
    {
        // The context is closed before scaleAlpha touches the pixels, so all drawing has reached
        // the image by then.
        juce::Graphics g (image);
        picture.draw (g);
    }

    if (picture.maxAlpha != 255)
        scaleAlpha (image, picture.maxAlpha);

    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream opens an existing file at its end, so without this a second run would
    // append to the old picture.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return false;

    // The stream buffers its output, so a failure on the last bytes, such as a full disk, shows in
    // the status only after the flush.
    out.flush();
    return out.getStatus().wasOk();
}

/** The window's background and picture area, as the updater lays them out at its initial size. */
class PreviewWindow final : public juce::Component
{
public:
    explicit PreviewWindow (const juce::Image& picture)
    {
        image.setImage (picture);
        addAndMakeVisible (image);
        addAndMakeVisible (view);
        setSize (375, 667);
    }

    void paint (juce::Graphics& g) override
    {
        // The gradient is radial: lightest in the top left corner and fully dark about 425 pixels
        // away at the initial size.
        g.setGradientFill (juce::ColourGradient (juce::Colour (60, 60, 60), 0.0f, 0.0f,
                                                 juce::Colour (23, 23, 23), (float) getWidth(),
                                                 (float) getHeight() * 0.3f, true));
        g.fillAll();
    }

    void resized() override
    {
        juce::StretchableLayoutManager layout;
        // Each item has a minimum, maximum and preferred height. The preferred heights add up to
        // 840, but only 667 - 50 = 617 is available, so the items shrink towards their minimums,
        // which total 570.
        layout.setItemLayout (0, 250, 400, 360);
        layout.setItemLayout (1, 20, 60, 30);
        layout.setItemLayout (2, 300, 500, 450);
        // The null entry is an empty gap between the picture and the lower area.
        juce::Component* items[] = { &image, nullptr, &view };
        layout.layOutComponents (items, 3, 40, 50, getWidth() - 80, getHeight() - 50, true, true);
    }

private:
    juce::ImageComponent image;
    juce::Component view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewWindow)
};

juce::Image preview (const juce::Image& picture)
{
    // The window never goes on the desktop; the snapshot paints it and its children straight into
    // an image.
    PreviewWindow window (picture);
    return window.createComponentSnapshot (window.getLocalBounds());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: make-artwork OUTPUT_DIR [PREVIEW_DIR]\n";
        return 2;
    }

    // Fonts and components depend on JUCE being initialised, so this object has to outlive all the
    // drawing below.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto outDir = cwd.getChildFile (argv[1]);
    // An empty File stands for no preview directory and is what the loop tests for. getChildFile
    // takes absolute paths as they are.
    const auto previewDir = argc == 3 ? cwd.getChildFile (argv[2]) : juce::File();

    for (const auto& picture : pictures)
    {
        const auto image = render (picture);

        // Creating a directory that already exists succeeds, so repeating this for each picture is
        // harmless. The first failure ends the run and leaves the earlier pictures in place.
        if (! outDir.createDirectory() || ! writePng (image, outDir.getChildFile (picture.file)))
        {
            std::cerr << "make-artwork: cannot write " << outDir.getChildFile (picture.file).getFullPathName()
                      << "\n";
            return 1;
        }

        if (previewDir != juce::File() &&
            (! previewDir.createDirectory() ||
             ! writePng (preview (image), previewDir.getChildFile (picture.file))))
        {
            std::cerr << "make-artwork: cannot write the preview of " << picture.file << "\n";
            return 1;
        }
    }

    return 0;
}
