/*
 * Words the message for a --port choice that did not come to one module, by listing the modules on
 * all ports and on the narrowed ones the same way.
 */
#include "cli/PortChoice.h"

#include "cli/PrintableText.h"
#include "device/ModulePortPairs.h"
#include "session/SessionState.h"

namespace
{
/** "QM4200 LP46 MIDI 1 #2 (hw:2 usb 1-1.2 serial X)" for each module on the ports. */
juce::StringArray modulesOn (MidiPortBackend& ports)
{
    const auto inputs = ports.getInputNames();
    const auto identities = ports.getInputIdentities();
    juce::StringArray modules;
    for (const auto& pair : findModulePortPairs (inputs, ports.getOutputNames()))
    {
        // Two modules can carry the same port name, so the place is added whenever one is known.
        const auto place = identityText (moduleIdentity (placeOfPort (inputs, identities, pair.input)));
        modules.add (printableText (juce::String::fromUTF8 (pair.input.c_str())) + (place.isEmpty() ? juce::String() : " (" + place + ")"));
    }
    return modules;
}
} // namespace

juce::String portChoiceText (const juce::String& portText, MidiPortBackend& all, MidiPortBackend& picked)
{
    const auto seen = modulesOn (all);
    if (seen.isEmpty())
        return {};

    const auto chosen = modulesOn (picked);
    // The user's text is made printable first, so a control character in it is shown as an escape
    // and does not reach the terminal raw.
    const auto option = "--port " + printableText (portText);
    // With three modules seen and none picked, this reads "matches none of the 3 modules seen:
    // ...".
    if (chosen.isEmpty())
        return option + " matches none of the " + juce::String (seen.size()) + (seen.size() == 1 ? " module" : " modules")
             + " seen: " + seen.joinIntoString ("; ") + ". Give its name, card, USB path or serial.";
    if (chosen.size() > 1)
        return option + " matches " + juce::String (chosen.size()) + " modules: " + chosen.joinIntoString ("; ")
             + "; give a card, USB path or serial.";
    return {};
}
