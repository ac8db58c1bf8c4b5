/*
 * Turns hints, the connection state and progress fractions into the sentences the window shows.
 * The functions keep no state and depend on their arguments alone. The writing and verifying texts
 * share percentOf(), so the same fraction gives the same figure in both.
 */
#include "session/WindowText.h"

namespace WindowText
{
namespace
{
// Cuts toward zero instead of rounding: 0.999 becomes 99.9 and shows "99%", so "100%" appears only
// when the product reaches 100. The range is not checked either; a fraction of 1.5 would show
// "150%".
juce::String percentOf (double fraction)
{
    return juce::String ((int) (fraction * 100.0)) + "%";
}
} // namespace

juce::String hintText (Hint hint)
{
    switch (hint)
    {
        case Hint::none:                 return {};
        case Hint::over5Minutes:         return "Warning:Update time may be over 5 minutes!";
        case Hint::over20Minutes:        return "Warning:Update time may be over 20 minutes!";
        case Hint::over30Minutes:        return "Warning:Update time may be over 30 minutes.";
        case Hint::over2Hours:           return "Warning:Update time may be over 2 hours!";
        case Hint::romError:             return "Warning:Update rom is err.";
        case Hint::wrongHardwareVi8871r: return "Error: This firmware is not compatible with your module.Update rom should be QM2350-VI8871R-xxxxxxxx.";
        case Hint::wrongHardwareOther:   return "Error: This firmware is not compatible with your module.Update rom should be QM2350-xxxxxxxx.";
        case Hint::differentSound:       return "Warning:File sound version is different from kit version.";
        case Hint::notNewer:             return "Warning: this firmware is older or the same version as the firmware in your module.";
        case Hint::chooseVi8871rFile:    return "Please update rom with QM2350-VI8871R-xxxxxxxx.";
        case Hint::chooseOtherFile:      return "Please update rom with QM2350-xxxxxxxx.";
        case Hint::updated:
            return "Your firmware has been updated. Unplug your module, then switch it back on while holding + and -. You can now quit this app. ";
    }
    // Reached only by a value outside the named hints. The switch has no default label, so a
    // compiler can warn when a new Hint lacks its case.
    return {};
}

juce::String statusText (bool moduleFound, bool logoPresent)
{
    if (moduleFound)
        return logoPresent ? "Module Connected" : "QXR connected!";
    return logoPresent ? "Connecting to Module" : "QXR is connecting";
}

juce::String writingText (double fraction)   { return "Writing...." + percentOf (fraction); }
juce::String writingStartText()              { return "Writing..."; }
juce::String erasingText()                   { return "Erasing..."; }
juce::String verifyingText (double fraction) { return "Verifying...." + percentOf (fraction); }
} // namespace WindowText
