/*
 * Each function fetches one embedded picture through JUCE's image cache, which decodes the bytes
 * on a first request and hands back the same shared image while it still holds it, so asking again
 * is cheap.
 */
#include "ui/Pictures.h"

#include <Pictures.h>

namespace ProgramPictures
{
// The returned image refers to the cached pixels rather than holding its own, so drawing into it
// would change the picture for its other users; make a copy first.
juce::Image updateNormal()      { return juce::ImageCache::getFromMemory (Pictures::update_normal_png, Pictures::update_normal_pngSize); }
juce::Image updatePressed()     { return juce::ImageCache::getFromMemory (Pictures::update_pressed_png, Pictures::update_pressed_pngSize); }
juce::Image browseNormal()      { return juce::ImageCache::getFromMemory (Pictures::browse_normal_png, Pictures::browse_normal_pngSize); }
juce::Image browsePressed()     { return juce::ImageCache::getFromMemory (Pictures::browse_pressed_png, Pictures::browse_pressed_pngSize); }
juce::Image okNormal()          { return juce::ImageCache::getFromMemory (Pictures::ok_normal_png, Pictures::ok_normal_pngSize); }
juce::Image okPressed()         { return juce::ImageCache::getFromMemory (Pictures::ok_pressed_png, Pictures::ok_pressed_pngSize); }
juce::Image updateIcon()        { return juce::ImageCache::getFromMemory (Pictures::update_icon_png, Pictures::update_icon_pngSize); }
juce::Image warningBackground() { return juce::ImageCache::getFromMemory (Pictures::warning_background_png, Pictures::warning_background_pngSize); }
juce::Image windowIcon()        { return juce::ImageCache::getFromMemory (Pictures::velmoraupdater256_png, Pictures::velmoraupdater256_pngSize); }
}
