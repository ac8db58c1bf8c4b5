/*
 * Finds a module's newest recorded update and words a notice if that update may have left the
 * flash half-written. The class reads the history on the first question and keeps it, so updates
 * recorded later are not seen by the same object; the free function does the search.
 */
#include "cli/ModuleHistory.h"

#include "cli/HistoryCommand.h"

namespace
{
/** The word after a label in a record's identity text ("hw:1 usb 1-1.3 serial ABC"). */
juce::String partOf (const juce::String& identity, const char* label)
{
    // With "usb", the text "hw:1 usb 1-1.3 serial ABC" gives "1-1.3". A label that is missing or
    // comes last gives an empty text.
    const auto words = juce::StringArray::fromTokens (identity, " ", "()");
    const auto at = words.indexOf (label);
    return at >= 0 && at + 1 < words.size() ? words[at + 1] : juce::String();
}

bool isSameModule (const HistoryRecord& r, const ModuleIdentity& module)
{
    if (module.serial.isNotEmpty())
        return partOf (r.identity, "serial") == module.serial;
    // A record with a serial belongs to some other module, even if that one sat on the same USB
    // path.
    return module.usbPath.isNotEmpty() && partOf (r.identity, "serial").isEmpty() && partOf (r.identity, "usb") == module.usbPath;
}
} // namespace

juce::String incompleteLastUpdate (const std::vector<HistoryRecord>& records, const ModuleIdentity& module)
{
    if (module.serial.isEmpty() && module.usbPath.isEmpty())
        return {};

    // Goes from the back, so the records must be oldest first. The first match decides: a newer
    // completed update outweighs older failures.
    for (auto r = records.rbegin(); r != records.rend(); ++r)
    {
        if (r->kind != HistoryKind::update || ! isSameModule (*r, module))
            continue;

        // Another program writing it now is no fault of the flash yet.
        const auto incomplete = (! r->finished() && ! isUpdateRunning (*r))
                             || (r->finished() && r->flashTouched && r->outcome != HistoryOutcome::updated);
        if (! incomplete)
            return {};
        // The first 16 characters leave out the seconds: "2026-12-18 01:41:07" becomes "2026-12-18
        // 01:41".
        const auto when = localHistoryTime (r->time).substring (0, 16);
        return "did not complete: " + historyOutcomeText (*r).replace ("did not finish: ", "") + (when.isNotEmpty() ? ", " + when : juce::String());
    }
    return {};
}

ModuleHistory::ModuleHistory (juce::File historyFile) : file (std::move (historyFile))
{
}

juce::String ModuleHistory::incompleteLastUpdate (const ModuleIdentity& module)
{
    if (! records.has_value())
        records = readHistory (file);
    return ::incompleteLastUpdate (*records, module);
}
