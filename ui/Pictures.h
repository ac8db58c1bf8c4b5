#pragma once

#include <juce_graphics/juce_graphics.h>

/** The pictures compiled into the program (drawn by tools/DrawPictures.cpp), decoded through the image cache. */
namespace ProgramPictures
{
    juce::Image updateNormal();
    juce::Image updatePressed();
    juce::Image browseNormal();
    juce::Image browsePressed();
    juce::Image okNormal();
    juce::Image okPressed();
    juce::Image updateIcon();
    juce::Image warningBackground();
    juce::Image windowIcon();
}
