/*
 * Builds each --json line as a juce::var object from facts the caller has gathered, and prints
 * nothing itself. The builders share one path: line puts in the version and the event, moduleLine
 * adds the port for lines about a module, the builder sets its own properties, and done wraps the
 * object in a var. Properties keep the order they are set in, so moving a setProperty call changes
 * the printed line. A value that is not known stays in the line as null rather than being left
 * out, so an event has the same keys each time.
 */
#include "cli/JsonEvents.h"

#include "cli/CliOutput.h"

#include <cmath>

namespace
{
/** A line of the kind, with its version first. */
std::unique_ptr<juce::DynamicObject> line (const char* event)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("v", JsonEvents::version);
    object->setProperty ("event", event);
    return object;
}

std::unique_ptr<juce::DynamicObject> moduleLine (const char* event, const juce::String& port)
{
    auto object = line (event);
    object->setProperty ("port", port);
    return object;
}

// An empty text becomes a void var, which jsonLine writes as null, so a reader does not have to
// treat "" as a second way of saying not known.
juce::var textOrNull (const juce::String& text)
{
    return text.isNotEmpty() ? juce::var (text) : juce::var();
}

/** Where the module's input port sits, each part null where not known. */
void addIdentity (juce::DynamicObject& o, const ModuleIdentity& identity)
{
    o.setProperty ("card", textOrNull (identity.card));
    o.setProperty ("usbPath", textOrNull (identity.usbPath));
    o.setProperty ("serial", textOrNull (identity.serial));
    o.setProperty ("portDevice", textOrNull (identity.device));
    o.setProperty ("cardName", textOrNull (identity.cardName));
}

/** Seconds to the millisecond: a clock's noise is no fact. */
double seconds (double s)
{
    // For example, 1.23456 times 1000 rounds to 1235 and gives 1.235.
    return std::round (s * 1000.0) / 1000.0;
}

// The var holds the object by reference count, so the unique_ptr has to let go of it; otherwise
// the object would be deleted twice.
juce::var done (std::unique_ptr<juce::DynamicObject> object)
{
    return juce::var (object.release());
}
} // namespace

namespace JsonEvents
{
juce::var module (const juce::String& port, const ModuleFacts& m, const juce::String& incompleteLastUpdate)
{
    auto o = moduleLine ("module", port);
    o->setProperty ("outputPort", m.outputPort);
    o->setProperty ("model", textOrNull (m.model));
    o->setProperty ("bootMode", m.bootMode);
    o->setProperty ("build", textOrNull (m.build));
    o->setProperty ("soundVersion", textOrNull (m.soundVersion));
    o->setProperty ("soundRom", textOrNull (m.soundRom));
    addIdentity (*o, m.identity);
    o->setProperty ("lastUpdateIncomplete", textOrNull (incompleteLastUpdate));
    return done (std::move (o));
}

juce::var file (const juce::String& port, const FileFacts& f)
{
    // A size of 0 counts as not read, so an empty file too gets null for its size and checksum.
    const auto read = f.size > 0;
    auto o = moduleLine ("file", port);
    o->setProperty ("file", f.file.getFullPathName());
    o->setProperty ("verdict", verdictName (f.verdict));
    o->setProperty ("model", textOrNull (f.model));
    o->setProperty ("build", textOrNull (f.build));
    o->setProperty ("size", read ? juce::var (f.size) : juce::var());
    o->setProperty ("sha256", read ? textOrNull (f.sha256) : juce::var());
    return done (std::move (o));
}

// The fraction is cut, not rounded: 0.99996 gives 9999.6, floored to 9999, so 0.9999, where
// rounding would give 1. A negative time left or speed means not known and becomes null; 0 is a
// real value and is kept.
juce::var progress (const juce::String& port, const ModuleProgress& p)
{
    auto o = moduleLine ("progress", port);
    o->setProperty ("phase", phaseName (p.phase));
    // Four places: finer steps than a 64 MiB image's blocks, and never 1
    // before the job is done.
    o->setProperty ("fraction", std::floor (p.fraction * 10000.0) / 10000.0);
    o->setProperty ("bytesDone", p.bytesDone);
    o->setProperty ("bytesTotal", p.bytesTotal);
    o->setProperty ("elapsedSeconds", seconds (p.elapsedSeconds));
    // Kept to a tenth of a second: 12.34 becomes 12.3.
    o->setProperty ("secondsLeft", p.secondsLeft >= 0.0 ? juce::var (std::round (p.secondsLeft * 10.0) / 10.0) : juce::var());
    o->setProperty ("bytesPerSecond", p.bytesPerSecond >= 0.0 ? juce::var (std::round (p.bytesPerSecond)) : juce::var());
    return done (std::move (o));
}

juce::var warning (const juce::String& port, const SessionWarning& w)
{
    auto o = moduleLine ("warning", port);
    o->setProperty ("code", w.code);
    o->setProperty ("title", w.title);
    o->setProperty ("text", w.text);
    o->setProperty ("endsProgram", w.endsProgram);
    return done (std::move (o));
}

juce::var handOver (const juce::String& port, const juce::String& program, bool bootMode)
{
    auto o = moduleLine ("handOver", port);
    o->setProperty ("program", program);
    o->setProperty ("bootMode", bootMode);
    return done (std::move (o));
}

// The writes property comes from the row alone and dryRun does not alter it, so a reader has to
// look at both to know whether the flash will be changed.
juce::var plan (const PlanRow& row, bool dryRun)
{
    auto o = moduleLine ("plan", row.port);
    o->setProperty ("model", textOrNull (row.model));
    o->setProperty ("buildNow", textOrNull (row.buildNow));
    o->setProperty ("writes", row.writes());
    o->setProperty ("file", textOrNull (row.fileName));
    o->setProperty ("build", textOrNull (row.buildToGet));
    o->setProperty ("leftAlone", textOrNull (row.leftAlone));
    o->setProperty ("dryRun", dryRun);
    return done (std::move (o));
}

juce::var moduleLeft (const juce::String& port, const ModuleIdentity& identity, bool halfWritten)
{
    auto o = moduleLine ("moduleLeft", port);
    o->setProperty ("halfWritten", halfWritten);
    addIdentity (*o, identity);
    return done (std::move (o));
}

juce::var moduleBack (const juce::String& port, const ModuleIdentity& identity)
{
    auto o = moduleLine ("moduleBack", port);
    addIdentity (*o, identity);
    return done (std::move (o));
}

juce::var moduleAppeared (const juce::String& port, const ModuleIdentity& identity)
{
    auto o = moduleLine ("moduleAppeared", port);
    addIdentity (*o, identity);
    return done (std::move (o));
}

juce::var moduleResult (const ModuleEnding& e)
{
    auto o = moduleLine ("moduleResult", e.port);
    o->setProperty ("model", textOrNull (e.model));
    o->setProperty ("outcome", runOutcomeName (e.outcome));
    o->setProperty ("exitStatus", e.exitStatus);
    // Code 0 stands for no warning and becomes null.
    o->setProperty ("warningCode", e.warningCode != 0 ? juce::var (e.warningCode) : juce::var());
    o->setProperty ("halfWritten", e.halfWritten);
    o->setProperty ("buildBefore", textOrNull (e.buildBefore));
    o->setProperty ("buildAfter", textOrNull (e.buildAfter));
    // A default-made File has no path and stands for no file.
    o->setProperty ("file", e.file != juce::File() ? juce::var (e.file.getFullPathName()) : juce::var());
    // 0 is a valid place for a difference, so the test is >= 0 and not > 0. With an outcome other
    // than differs the property is null, whatever the ending holds.
    o->setProperty ("firstDifference", e.outcome == RunOutcome::differs && e.firstDifference >= 0
                                           ? juce::var (e.firstDifference) : juce::var());
    o->setProperty ("elapsedSeconds", seconds (e.elapsedSeconds));
    o->setProperty ("text", e.text);
    addIdentity (*o, e.identity);
    return done (std::move (o));
}

juce::var result (const juce::String& command, bool all, int modules, int exitStatus,
                 const std::optional<TraceFacts>& trace)
{
    // Starts from line, not moduleLine, as the end of the run belongs to no single port.
    auto o = line ("result");
    o->setProperty ("command", command);
    o->setProperty ("all", all);
    o->setProperty ("modules", modules);
    o->setProperty ("exitStatus", exitStatus);
    // Stays void, hence null in the line, when there is no trace. Otherwise whole and failure come
    // from the same text: an empty one gives true and null, any other gives false and the text.
    juce::var traced;
    if (trace.has_value())
        traced = jsonObject ({ { "file", trace->file.getFullPathName() },
                               { "whole", trace->failure.isEmpty() },
                               { "failure", trace->failure.isEmpty() ? juce::var() : juce::var (trace->failure) },
                               { "linesDropped", (juce::int64) trace->linesDropped } });
    o->setProperty ("trace", traced);
    return done (std::move (o));
}
} // namespace JsonEvents
