// Draws the updater's pictures (button faces, the update icon, the warning
// background and the desktop icons) and writes them as PNG files.
//
//     draw-pictures <resources folder>
//
// The files land in <resources folder>/pictures and <resources folder>/icons.
// Change the drawing here and run the tool again to restyle the program.

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// Colours are written as alpha, red, green, blue, so the leading ff makes each one opaque. The
// pairs are the two ends of a gradient; the grey pair replaces the blue one on a pressed button.
const juce::Colour faceTop { 0xff8fd3f7 };
const juce::Colour faceBottom { 0xff3a9fd8 };
const juce::Colour greyTop { 0xffc9ccd0 };
const juce::Colour greyBottom { 0xff8c9198 };
const juce::Colour hexagonLight { 0xff9fdcfb };
const juce::Colour hexagonDark { 0xff2f8fd0 };

juce::Font boldFont (float height)
{
    return juce::Font ("DejaVu Sans", height, juce::Font::bold);
}

/** A rounded, glossy button face with a word on it. */
juce::Image drawButtonFace (const juce::String& word, bool pressed)
{
    // The last argument clears the new image to transparent, so the corners outside the rounded
    // face let the window show through.
    juce::Image image (juce::Image::ARGB, 111, 52, true);
    juce::Graphics g (image);

    // The margin leaves room for the shadow: the face runs from y 3 to 49, and its shadow, moved
    // down by 2, ends at 51 in an image 52 high. A larger offset would be cut off at the bottom
    // edge.
    auto bounds = image.getBounds().toFloat().reduced (2.0f, 3.0f);
    const auto top = pressed ? greyTop : faceTop;
    const auto bottom = pressed ? greyBottom : faceBottom;

    // soft drop shadow
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (bounds.translated (0.0f, 2.0f), 12.0f);

    g.setGradientFill (juce::ColourGradient (top, 0.0f, bounds.getY(), bottom, 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle (bounds, 12.0f);

    // gloss on the upper half
    auto gloss = bounds.reduced (4.0f, 3.0f).withHeight (bounds.getHeight() * 0.42f);
    // The face is 46 high, so the gloss is 46 * 0.42 = 19.3 high and runs from y 6 to about 25.3,
    // ending just above the middle of the face at 26.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.55f), 0.0f, gloss.getY(),
                                             juce::Colours::white.withAlpha (0.05f), 0.0f, gloss.getBottom(), false));
    g.fillRoundedRectangle (gloss, 9.0f);

    // Drawn after the fill and the gloss, so that neither covers the inner half of the outline.
    g.setColour (bottom.darker (0.35f));
    g.drawRoundedRectangle (bounds, 12.0f, 1.2f);

    // A pressed face sets its word one pixel lower, which makes the button seem to sink when the
    // two pictures are swapped.
    auto textArea = bounds.toNearestInt().translated (0, pressed ? 1 : 0);
    // "UPDATE" and "BROWSE" get the smaller size, the two letters of "OK" the larger one.
    g.setFont (boldFont (word.length() > 2 ? 19.0f : 22.0f));
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    // The dark copy goes first, one pixel lower, and the white word covers all of it but a thin
    // lower edge.
    g.drawText (word, textArea.translated (0, 1), juce::Justification::centred, false);
    g.setColour (juce::Colours::white);
    g.drawText (word, textArea, juce::Justification::centred, false);
    return image;
}

// Returns a regular hexagon standing on a corner, centred in the area.
juce::Path hexagon (juce::Rectangle<float> area)
{
    juce::Path path;
    const auto centre = area.getCentre();
    // Such a hexagon is sqrt(3) radii wide and 2 radii high, so the smaller quotient is the
    // largest radius that fits both ways. For 54 by 60 these are 31.2 and 30, and 30 is taken.
    const auto radius = juce::jmin (area.getWidth() / std::sqrt (3.0f), area.getHeight() / 2.0f);
    for (int i = 0; i < 6; ++i)
    {
        const auto angle = juce::MathConstants<float>::pi / 3.0f * (float) i;
        // Angle 0 is straight up and the corners follow clockwise in steps of 60 degrees; the
        // cosine is subtracted because y grows downwards.
        const juce::Point<float> corner (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle));
        if (i == 0)
            path.startNewSubPath (corner);
        else
            path.lineTo (corner);
    }
    // Adds the sixth side, from the last corner back to the first.
    path.closeSubPath();
    return path;
}

/** The product's mark: a light-blue hexagon with a white circular arrow. */
void drawUpdateIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    auto shape = hexagon (area);
    // The sizes in this drawing are fractions of the area, so one routine serves icons from 16
    // pixels up to the large picture.
    const auto cornerRadius = area.getWidth() * 0.06f;
    shape = shape.createPathWithRoundedCorners (cornerRadius);

    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillPath (shape, juce::AffineTransform::translation (0.0f, area.getHeight() * 0.012f));

    g.setGradientFill (juce::ColourGradient (hexagonLight, area.getX(), area.getY(),
                                             hexagonDark, area.getRight(), area.getBottom(), false));
    g.fillPath (shape);

    g.setColour (juce::Colours::white.withAlpha (0.35f));
    // The lower limit keeps the line visible on small icons: at 16 pixels the area is 15.4 wide
    // and 1.2 per cent of it would be only 0.18 pixels.
    g.strokePath (shape, juce::PathStrokeType (juce::jmax (1.0f, area.getWidth() * 0.012f)));

    // circular arrow: an open ring with a head at its end
    const auto centre = area.getCentre();
    const auto radius = area.getWidth() * 0.25f;
    const auto thickness = juce::jmax (1.5f, area.getWidth() * 0.075f);
    // JUCE measures these angles clockwise from the top. The ring runs from 54 to 345.6 degrees,
    // which leaves a gap of 68.4 degrees at the upper right for the arrow head to point into.
    const auto startAngle = juce::MathConstants<float>::pi * 0.30f;
    const auto endAngle = juce::MathConstants<float>::twoPi - juce::MathConstants<float>::pi * 0.08f;

    juce::Path ring;
    ring.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colours::white);
    g.strokePath (ring, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto tip = centre.getPointOnCircumference (radius, endAngle);
    const auto head = thickness * 1.6f;
    juce::Path arrowHead;
    // The triangle is built pointing right, which is the clockwise direction at the top of a
    // circle. Turning it by the end angle around the ring's end then lines it up with the ring
    // there, so a changed end angle needs no change here.
    arrowHead.addTriangle (tip.x - head, tip.y - head * 0.9f,
                           tip.x - head, tip.y + head * 0.9f,
                           tip.x + head * 0.9f, tip.y);
    arrowHead.applyTransform (juce::AffineTransform::rotation (endAngle, tip.x, tip.y));
    g.fillPath (arrowHead);
}

juce::Image drawIconImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The margin is 2 per cent of the width on all four sides, 7.9 pixels for a width of 395, and
    // keeps the shadow and the outline inside the image.
    drawUpdateIcon (g, image.getBounds().toFloat().reduced ((float) width * 0.02f));
    return image;
}

/** The warning panel's background: a cyan-to-blue gradient with the mark and the title on top. */
juce::Image drawWarningBackground()
{
    juce::Image image (juce::Image::ARGB, 571, 283, true);
    juce::Graphics g (image);
    const auto bounds = image.getBounds().toFloat();

    // Both gradient points have y 0, so the colour changes from left to right only.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffbdf1ff), 0.0f, 0.0f,
                                             juce::Colour (0xff3b8fd6), bounds.getRight(), 0.0f, false));
    g.fillAll();

    // a quiet band behind the title
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.fillRect (bounds.withHeight (78.0f));
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.drawHorizontalLine (78, 0.0f, bounds.getRight());

    // The mark spans y 10 to 70 and so stays within the 78 pixel band; the texts to its right
    // start at x 86 to clear it.
    drawUpdateIcon (g, { 18.0f, 10.0f, 54.0f, 60.0f });

    g.setColour (juce::Colour (0xff0d3b66));
    g.setFont (boldFont (30.0f));
    g.drawText ("VELMORA", juce::Rectangle<int> (86, 10, 300, 36), juce::Justification::centredLeft, false);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ("DejaVu Sans", 18.0f, juce::Font::plain));
    g.drawText ("Firmware Updater", juce::Rectangle<int> (88, 44, 300, 24), juce::Justification::centredLeft, false);
    return image;
}

// Writes one picture, replacing an earlier one, and reports the outcome on the console. Returns
// false when the file can't be opened or encoding fails.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file stream opens an existing file at its end, so without this a second run would
    // append the new picture to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << " " << image.getWidth() << "x" << image.getHeight() << "\n";
    return true;
}
} // namespace

// Exits with 0 when every picture was written, 1 when at least one failed, and 2 when the argument
// is missing or there are too many.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: draw-pictures <resources folder>\n";
        return 2;
    }

    // JUCE's GUI side has to be up before fonts and images are used, and stays up until main
    // returns.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is taken from the current folder; getChildFile uses an absolute one as
    // it is.
    const juce::File resources (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto pictures = resources.getChildFile ("pictures");
    const auto icons = resources.getChildFile ("icons");

    bool ok = true;
    // The &= operator does not short-circuit, so after a failure the remaining pictures are still
    // drawn and each failure gets its own message.
    ok &= writePng (drawButtonFace ("UPDATE", false), pictures.getChildFile ("update_normal.png"));
    ok &= writePng (drawButtonFace ("UPDATE", true), pictures.getChildFile ("update_pressed.png"));
    ok &= writePng (drawButtonFace ("BROWSE", false), pictures.getChildFile ("browse_normal.png"));
    ok &= writePng (drawButtonFace ("BROWSE", true), pictures.getChildFile ("browse_pressed.png"));
    ok &= writePng (drawButtonFace ("OK", false), pictures.getChildFile ("ok_normal.png"));
    ok &= writePng (drawButtonFace ("OK", true), pictures.getChildFile ("ok_pressed.png"));
    ok &= writePng (drawIconImage (395, 444), pictures.getChildFile ("update_icon.png"));
    ok &= writePng (drawWarningBackground(), pictures.getChildFile ("warning_background.png"));

    for (auto size : { 16, 32, 48, 256 })
        ok &= writePng (drawIconImage (size, size), icons.getChildFile ("velmora-updater-" + juce::String (size) + ".png"));

    return ok ? 0 : 1;
}
