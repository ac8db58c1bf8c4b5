#include "ui/PathLabel.h"

juce::String PathLabel::fittedText (const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (text) <= width)
        return text;

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    // The longest end of the text that fits after the ellipsis.
    int low = 0, high = text.length();
    while (low < high)
    {
        const auto keep = (low + high + 1) / 2;
        if (font.getStringWidthFloat (ellipsis + text.getLastCharacters (keep)) <= width)
            low = keep;
        else
            high = keep - 1;
    }

    return ellipsis + text.getLastCharacters (low);
}

void PathLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));

    if (isBeingEdited())
        return;

    const auto font = getLookAndFeel().getLabelFont (*this);
    auto area = getBorderSize().subtractedFrom (getLocalBounds());

    // The line may reach past its window's edge: fit the text to what shows.
    if (auto* parent = getParentComponent())
        area = area.getIntersection (parent->getLocalBounds() - getPosition());

    g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    g.drawText (fittedText (getText(), font, (float) area.getWidth()), area, getJustificationType(), false);
}
