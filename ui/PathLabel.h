#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label for a file path: when the whole text does not fit in the part of
    the label its parent shows, it shows the end of it (where the file's name
    is) after an ellipsis, instead of cutting the name off. Its text stays the
    whole path.
*/
class PathLabel : public juce::Label
{
public:
    using juce::Label::Label;

    /** The text drawn in the given width: the text itself when it fits,
        otherwise an ellipsis and as much of its end as fits. */
    static juce::String fittedText (const juce::String& text, const juce::Font& font, float width);

    void paint (juce::Graphics& g) override;
};
