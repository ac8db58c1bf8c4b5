/*
 * Turns history records into JSON objects of schema 2 and reads single lines of text back into
 * records. On reading, recordFromLine checks size, UTF-8 and nesting before the parser runs, then
 * chooses a reader by the "schema" field: lines without one, or with 1, go to recordOfSchema1,
 * later ones to recordOfSchema2. Both readers pull fields out through the take... helpers, whose
 * false return refuses the whole line. Writing and reading share the field names, the kind and
 * outcome words and the rounding of durations, so a change to one side has to be matched on the
 * other.
 */
#include "update/HistoryRecordJson.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
    // A record is an object whose versions are objects of their own; deeper
    // nesting is refused before parsing, since the parser recurses once per level.
    constexpr int maxNesting = 4;

    // The schema number written into new records. Lines that carry a higher number are still read
    // by recordOfSchema2.
    constexpr int currentSchema = 2;

    namespace field
    {
        // These are the key texts in stored lines: renaming one makes existing lines lose that
        // field or be refused. They are namespace-scope objects built during static
        // initialisation, so the functions below must not be called from another file's static
        // initialisers.
        const juce::Identifier schema ("schema"), id ("id"), kind ("kind"), time ("time"),
            program ("program"), programVersion ("programVersion"),
            inputPort ("inputPort"), outputPort ("outputPort"), identity ("identity"), model ("model"),
            firmwareBefore ("firmwareBefore"), firmwareAfter ("firmwareAfter"),
            soundBefore ("soundBefore"), soundAfter ("soundAfter"),
            build ("build"), version ("version"), rom ("rom"),
            fileName ("fileName"), fileSize ("fileSize"), fileSha256 ("fileSha256"), outcome ("outcome"),
            warningCode ("warningCode"), flashTouched ("flashTouched"), durationSeconds ("durationSeconds"),
            firstDifference ("firstDifference"), writerLock ("writerLock");

        // The first version's only: "IN / OUT".
        const juce::Identifier port ("port");
    }

    // The outcome words that recordOfSchema2 accepts are found by walking this list. An outcome
    // left out of it could still be written, but its line would be refused on reading.
    constexpr HistoryOutcome allOutcomes[] { HistoryOutcome::begun, HistoryOutcome::updated, HistoryOutcome::warning,
                                             HistoryOutcome::interrupted, HistoryOutcome::matches, HistoryOutcome::differs };

    /** Control characters become spaces: a record stays one line of plain
        JSON, and a table row stays one row. */
    juce::String withoutControlCharacters (const juce::String& text)
    {
        // The text is rebuilt character by character, one space for each control character: a
        // carriage return and line feed between "A" and "B" become two spaces.
        juce::String clean;
        // A control character and the space that replaces it both take one byte in UTF-8, so the
        // input's byte count is enough for the result.
        clean.preallocateBytes (text.getNumBytesAsUTF8());

        for (auto c : text)
            clean += (c < 0x20 || c == 0x7f) ? juce::juce_wchar (' ') : c;

        return clean;
    }

    /** Durations are kept to the millisecond, on writing and on reading, so
        that a record reads back as it was written even where the number is
        not parsed back to its last bit. */
    double cleanDuration (double seconds)
    {
        // NaN, infinities, zero and negative values give 0. Otherwise 1.23456 becomes 1234.56,
        // rounds to 1235 and is kept as 1.235; anything under half a millisecond also ends as 0.
        return std::isfinite (seconds) && seconds > 0.0 ? std::round (seconds * 1000.0) / 1000.0 : 0.0;
    }

    // The 16-bit range d800 to dfff is reserved for halves of pairs: d800 to dbff come first
    // (high), dc00 to dfff second (low). The two tests below split this one without a gap.
    bool isSurrogate (juce::juce_wchar c)      { return c >= 0xd800 && c <= 0xdfff; }
    bool isHighSurrogate (juce::juce_wchar c)  { return c >= 0xd800 && c <= 0xdbff; }
    bool isLowSurrogate (juce::juce_wchar c)   { return c >= 0xdc00 && c <= 0xdfff; }

    /** JSON writes a character beyond the 16-bit range as a pair of \u
        escapes, and JUCE's parser hands each half back as a character of its
        own: the pairs are joined here, and a half without its partner
        becomes U+FFFD. */
    juce::String joinSurrogatePairs (const juce::String& text)
    {
        // Copied into an array so that the loop below can look one character ahead by index.
        std::vector<juce::juce_wchar> chars;
        bool anySurrogate = false;

        for (auto c : text)
        {
            chars.push_back (c);
            anySurrogate = anySurrogate || isSurrogate (c);
        }

        // Text without surrogates, the usual case, is returned unchanged and skips the rebuilding.
        if (! anySurrogate)
            return text;

        std::vector<juce::juce_wchar> joined;
        for (std::size_t i = 0; i < chars.size(); ++i)
        {
            const auto c = chars[i];

            // Each half carries 10 bits. For d83d followed by de00 the sum is 0x10000 + (0x3d <<
            // 10) + 0x200 = 0x1f600. The ++i inside the expression consumes the low half, so the
            // loop does not visit it again; the size test before it keeps the look-ahead inside
            // the array when a high half is last.
            if (isHighSurrogate (c) && i + 1 < chars.size() && isLowSurrogate (chars[i + 1]))
                joined.push_back (0x10000 + ((c - 0xd800) << 10) + (chars[++i] - 0xdc00));
            else
                joined.push_back (isSurrogate (c) ? 0xfffd : c);
        }

        // The pointer passed to juce::String carries no length, so the text must end in a zero.
        joined.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (joined.data()));
    }

    // Scans the raw bytes once and returns true as soon as an opening bracket goes past limit.
    // With a limit of 4, four open brackets pass and a fifth does not. It does not check that
    // brackets match, which is left to the parser. Working on bytes is sound for UTF-8, since the
    // bytes of a multi-byte character are all 0x80 or above and cannot look like a quote or a
    // bracket.
    bool nestsDeeperThan (const char* text, std::size_t size, int limit)
    {
        int depth = 0;
        // Both flags keep their state from byte to byte: brackets inside a string, such as those
        // in a file name, must not count as nesting.
        bool inString = false, escaped = false;

        for (std::size_t i = 0; i < size; ++i)
        {
            const auto c = text[i];

            if (inString)
            {
                // The order matters: the byte after a backslash is skipped before it is looked at,
                // so an escaped quote does not end the string and the second of two backslashes
                // does not escape what follows.
                if (escaped)          escaped = false;
                else if (c == '\\')   escaped = true;
                else if (c == '"')    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > limit)
                    return true;
            }
            else if (c == '}' || c == ']')
            {
                --depth;
            }
        }

        return false;
    }

    //==============================================================================
    // Taking a field: false when it is there but not what it must be, or
    // missing where it must be there.

    bool takeString (const juce::DynamicObject& object, const juce::Identifier& name, juce::String& out)
    {
        // A missing property comes back as a void value, which is not a string, so missing, null
        // and wrongly typed fields are refused by the same test. A failed take leaves out as it
        // was.
        const auto& value = object.getProperty (name);
        if (! value.isString())
            return false;

        out = joinSurrogatePairs (value.toString());
        return true;
    }

    // Missing and null both count as success and leave out untouched, so the record keeps the
    // value it had before the call. A number or an object in that place is still an error.
    bool takeOptionalString (const juce::DynamicObject& object, const juce::Identifier& name, juce::String& out)
    {
        return ! object.hasProperty (name) || object.getProperty (name).isVoid() || takeString (object, name, out);
    }

    // Accepts both integer forms, since the parser chooses between 32 and 64 bits by the size of
    // the number. A number written with a fraction, such as 3.0, is parsed as a double and
    // refused, as is a bool.
    bool takeWholeNumber (const juce::DynamicObject& object, const juce::Identifier& name, juce::int64& out)
    {
        const auto& value = object.getProperty (name);
        if (! (value.isInt() || value.isInt64()))
            return false;

        out = static_cast<juce::int64> (value);
        return true;
    }

    // out is assigned before the sign is tested, so after a false return it may hold the negative
    // number.
    bool takeSize (const juce::DynamicObject& object, const juce::Identifier& name, juce::int64& out)
    {
        return takeWholeNumber (object, name, out) && out >= 0;
    }

    // Reads through a 64-bit value and compares before narrowing: 2147483648 is refused instead of
    // wrapping to a negative int.
    bool takeInt (const juce::DynamicObject& object, const juce::Identifier& name, int& out)
    {
        juce::int64 value = 0;
        if (! takeWholeNumber (object, name, value)
            || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return false;

        out = (int) value;
        return true;
    }

    // Whole numbers are accepted too, because a duration written as 12 is parsed as an integer.
    bool takeDuration (const juce::DynamicObject& object, const juce::Identifier& name, double& out)
    {
        const auto& value = object.getProperty (name);
        if (! (value.isDouble() || value.isInt() || value.isInt64()))
            return false;

        const auto seconds = static_cast<double> (value);
        // The rounding repeats what was done on writing: 12.346 parsed back as 12.345999999
        // becomes 12.346 again. The range test below uses the number as read, because
        // cleanDuration has already turned a negative one into 0.
        out = cleanDuration (seconds);
        return std::isfinite (seconds) && seconds >= 0.0;
    }

    /** An object of strings ({"build": ..., "version": ...}); missing or
        null is no value. */
    bool takeValues (const juce::DynamicObject& object, const juce::Identifier& name,
                     const juce::Identifier& first, juce::String& firstOut,
                     const juce::Identifier& second, juce::String& secondOut)
    {
        // Success without touching the outputs, so both keep their defaults.
        const auto& value = object.getProperty (name);
        if (! object.hasProperty (name) || value.isVoid())
            return true;

        // Anything that is not an object, a plain string or an array for instance, gives a null
        // pointer here and is refused. Inside the object each of the two strings may again be
        // missing or null.
        const auto* values = value.getDynamicObject();
        return values != nullptr && takeOptionalString (*values, first, firstOut)
            && takeOptionalString (*values, second, secondOut);
    }

    bool takeFirmware (const juce::DynamicObject& object, const juce::Identifier& name, HistoryFirmware& out)
    {
        return takeValues (object, name, field::build, out.build, field::version, out.version);
    }

    bool takeSound (const juce::DynamicObject& object, const juce::Identifier& name, HistorySound& out)
    {
        return takeValues (object, name, field::version, out.version, field::rom, out.rom);
    }

    //==============================================================================
    /** A line of the current version: schema, id, kind, outcome and time must
        be there; every other field may be missing (it keeps its default), but
        one that is there must be of its type and range. */
    bool recordOfSchema2 (const juce::DynamicObject& object, HistoryRecord& record)
    {
        // Kind and outcome are read as text first and translated below, so an unknown word refuses
        // the line instead of being mapped to some default.
        juce::String kind, outcome;
        if (! takeString (object, field::id, record.id)
            || ! takeString (object, field::kind, kind)
            || ! takeString (object, field::outcome, outcome)
            || ! takeString (object, field::time, record.time))
            return false;

        // Compared with the same function that historyRecordToJson writes with, which keeps the
        // two directions in step.
        if (kind == historyKindName (HistoryKind::update))       record.kind = HistoryKind::update;
        else if (kind == historyKindName (HistoryKind::verify))  record.kind = HistoryKind::verify;
        else return false;

        const auto word = std::find_if (std::begin (allOutcomes), std::end (allOutcomes),
                                        [&outcome] (HistoryOutcome o) { return historyOutcomeName (o) == outcome; });
        if (word == std::end (allOutcomes))
            return false;
        record.outcome = *word;

        // Both are looked up once and used twice: for the type checks in the long condition, and
        // for the assignments after it. A missing property gives a void value here.
        const auto& touched = object.getProperty (field::flashTouched);
        const auto& difference = object.getProperty (field::firstDifference);
        juce::int64 address = 0;

        // The chain stops at the first bad field, and those before it have already been stored, so
        // record may be partly filled when false is returned. Text fields, the firmware and sound
        // objects and firstDifference may be null as well as missing; the file size, warning code,
        // flash flag and duration may be missing, but a null there is refused.
        if (! (takeOptionalString (object, field::program, record.program)
               && takeOptionalString (object, field::programVersion, record.programVersion)
               && takeOptionalString (object, field::inputPort, record.inputPort)
               && takeOptionalString (object, field::outputPort, record.outputPort)
               && takeOptionalString (object, field::identity, record.identity)
               && takeOptionalString (object, field::writerLock, record.writerLock)
               && takeOptionalString (object, field::model, record.model)
               && takeFirmware (object, field::firmwareBefore, record.firmwareBefore)
               && takeFirmware (object, field::firmwareAfter, record.firmwareAfter)
               && takeSound (object, field::soundBefore, record.soundBefore)
               && takeSound (object, field::soundAfter, record.soundAfter)
               && takeOptionalString (object, field::fileName, record.fileName)
               && (! object.hasProperty (field::fileSize) || takeSize (object, field::fileSize, record.fileSize))
               && takeOptionalString (object, field::fileSha256, record.fileSha256)
               && (! object.hasProperty (field::warningCode) || takeInt (object, field::warningCode, record.warningCode))
               && (! object.hasProperty (field::flashTouched) || touched.isBool())
               && (! object.hasProperty (field::durationSeconds) || takeDuration (object, field::durationSeconds, record.durationSeconds))
               && (! object.hasProperty (field::firstDifference) || difference.isVoid()
                   || takeSize (object, field::firstDifference, address))))
            return false;

        // A missing flag is stored as false, whatever the record held before.
        record.flashTouched = touched.isBool() && (bool) touched;
        // An offset of 0 is a real value, so the optional is set by the presence of the field and
        // not by the number. Missing or null leaves it as it was.
        if (object.hasProperty (field::firstDifference) && ! difference.isVoid())
            record.firstDifference = address;
        return true;
    }

    bool isDigits (const juce::String& text)
    {
        // The empty test is needed because an empty text contains no other characters either and
        // would pass the second test.
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    /** The first version's firmware text, the window's line (with its value
        in front when there was one): a build code of 8 digits is the build,
        anything else is kept whole as the version text. */
    HistoryFirmware firmwareOfSchema1 (const juce::String& text)
    {
        // The build test looks at the extracted value, while the fallback keeps the entire trimmed
        // text, so nothing of an unrecognised line is lost.
        const auto value = historyValueOfLine (text);
        if (value.length() == 8 && isDigits (value))
            return { value, {} };
        return { {}, text.trim() };
    }

    /** The first version's sound text: "V2.1" then the ROM's name, when
        there was one. */
    HistorySound soundOfSchema1 (const juce::String& text)
    {
        const auto trimmed = text.trim();
        // Without a space this is the whole text, and the ROM name taken below is then empty.
        const auto first = trimmed.upToFirstOccurrenceOf (" ", false, false);
        const auto numbers = first.substring (1);
        // Digits are required on both sides of the first point. "V2.1 Name" gives "2" and "1" and
        // passes; "V2." has nothing after the point and "V2.1.3" leaves "1.3", so both fail and
        // the whole text becomes the version with an empty ROM name.
        const bool isVersion = first.startsWithChar ('V') && numbers.containsChar ('.')
                            && isDigits (numbers.upToFirstOccurrenceOf (".", false, false))
                            && isDigits (numbers.fromFirstOccurrenceOf (".", false, false));

        if (isVersion)
            return { first, trimmed.fromFirstOccurrenceOf (" ", false, false).trim() };
        return { trimmed, {} };
    }

    /** A line of the first version: one per finished update, every field
        there and of its type. */
    bool recordOfSchema1 (const juce::DynamicObject& object, HistoryRecord& record)
    {
        // These hold fields whose old form has no direct counterpart in the record; they are
        // converted once the line has proved complete.
        juce::String port, firmware, sound, outcome;
        juce::int64 warningCode = 0;

        // Every field is mandatory here, unlike in recordOfSchema2, and a null is refused too. The
        // old line has no id, so record.id stays as the caller passed it.
        const bool whole = takeString (object, field::time, record.time)
                        && takeString (object, field::program, record.program)
                        && takeString (object, field::port, port)
                        && takeString (object, field::model, record.model)
                        && takeString (object, field::firmwareBefore, firmware)
                        && takeString (object, field::soundBefore, sound)
                        && takeString (object, field::fileName, record.fileName)
                        && takeSize (object, field::fileSize, record.fileSize)
                        && takeString (object, field::fileSha256, record.fileSha256)
                        && takeString (object, field::outcome, outcome)
                        && takeWholeNumber (object, field::warningCode, warningCode)
                        && takeDuration (object, field::durationSeconds, record.durationSeconds);

        // Checked here because the code is narrowed to int further down.
        if (! whole || warningCode < std::numeric_limits<int>::min() || warningCode > std::numeric_limits<int>::max())
            return false;

        // The session wrote "IN / OUT"; another writer may have written one name.
        record.inputPort = port.contains (" / ") ? port.upToFirstOccurrenceOf (" / ", false, false) : port;
        // Split at the first separator: "A / B" gives "A" and "B", and "A / B / C" gives "A" and
        // "B / C". A text without the separator is the input port alone.
        record.outputPort = port.contains (" / ") ? port.fromFirstOccurrenceOf (" / ", false, false) : juce::String();
        record.firmwareBefore = firmwareOfSchema1 (firmware);
        record.soundBefore = soundOfSchema1 (sound);

        // Its words were "completed and verified", "warning N" and
        // "interrupted" (with the code -1).
        if (outcome.startsWith ("interrupted") || warningCode == -1)
            record.outcome = HistoryOutcome::interrupted;
        else if (warningCode == 0)
            record.outcome = HistoryOutcome::updated;
        else
            record.outcome = HistoryOutcome::warning;

        // The -1 of an interrupted update is not carried over: the code stays with the warning
        // outcome and is 0 for the others. A code of 12 thus becomes a warning with code 12,
        // unless the outcome text starts with "interrupted".
        record.warningCode = record.outcome == HistoryOutcome::warning ? (int) warningCode : 0;
        // The old line has no such flag, so it is derived: true for an update that finished
        // without a warning, false for the other two outcomes.
        record.flashTouched = record.outcome == HistoryOutcome::updated;
        record.kind = HistoryKind::update;
        return true;
    }

    // Applies the checks from cheap to costly and then hands the parsed object to one of the two
    // readers. On false the contents of record are not to be relied on, since a reader may have
    // filled some fields before it stopped.
    bool recordFromLine (const char* text, std::size_t size, HistoryRecord& record)
    {
        // The size test must come first: it bounds the two scans after it and keeps the casts of
        // size to int in range. The nesting test has to precede the parser, whose recursion it
        // limits.
        if (size > maxHistoryLineBytes
            || ! juce::CharPointer_UTF8::isValidString (text, (int) size)
            || nestsDeeperThan (text, size, maxNesting))
            return false;

        juce::var parsed;
        if (juce::JSON::parse (juce::String::fromUTF8 (text, (int) size), parsed).failed())
            return false;

        // The pointer belongs to parsed, which has to stay alive until the reader returns. It is
        // null for valid JSON that is no object, such as an array.
        const auto* object = parsed.getDynamicObject();
        if (object == nullptr)
            return false;

        if (! object->hasProperty (field::schema))
            return recordOfSchema1 (*object, record);

        // A later schema keeps the fields of this one; what it adds is ignored.
        juce::int64 schema = 0;
        // Once the field is there it must be a whole number from 1 up; a null or a text does not
        // fall back to the first version.
        if (! takeWholeNumber (*object, field::schema, schema) || schema < 1)
            return false;

        return schema == 1 ? recordOfSchema1 (*object, record) : recordOfSchema2 (*object, record);
    }
}

namespace
{
    // Builds the nested object that takeValues reads. Empty strings are written as they are, so
    // both keys are present.
    juce::var valuesToJson (const juce::Identifier& first, const juce::String& firstValue,
                            const juce::Identifier& second, const juce::String& secondValue)
    {
        // The Ptr holds the object while it is filled; the var returned below takes its own
        // reference, so the object outlives this local.
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        object->setProperty (first, withoutControlCharacters (firstValue));
        object->setProperty (second, withoutControlCharacters (secondValue));
        return juce::var (object.get());
    }

    juce::var firmwareToJson (const HistoryFirmware& f) { return valuesToJson (field::build, f.build, field::version, f.version); }
    juce::var soundToJson (const HistorySound& s)       { return valuesToJson (field::version, s.version, field::rom, s.rom); }
}

// Writes every field of the current schema, even when empty, except writerLock. Free text goes
// through withoutControlCharacters, and numbers are brought into the range that recordOfSchema2
// accepts, so that a written record can be read back.
juce::var historyRecordToJson (const HistoryRecord& record)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty (field::schema, currentSchema);
    object->setProperty (field::id, withoutControlCharacters (record.id));
    object->setProperty (field::kind, historyKindName (record.kind));
    object->setProperty (field::time, withoutControlCharacters (record.time));
    object->setProperty (field::program, withoutControlCharacters (record.program));
    object->setProperty (field::programVersion, withoutControlCharacters (record.programVersion));
    object->setProperty (field::inputPort, withoutControlCharacters (record.inputPort));
    object->setProperty (field::outputPort, withoutControlCharacters (record.outputPort));
    object->setProperty (field::identity, withoutControlCharacters (record.identity));
    object->setProperty (field::model, withoutControlCharacters (record.model));
    object->setProperty (field::firmwareBefore, firmwareToJson (record.firmwareBefore));
    object->setProperty (field::firmwareAfter, firmwareToJson (record.firmwareAfter));
    object->setProperty (field::soundBefore, soundToJson (record.soundBefore));
    object->setProperty (field::soundAfter, soundToJson (record.soundAfter));
    object->setProperty (field::fileName, withoutControlCharacters (record.fileName));
    // takeSize refuses negative numbers, so one stored here would make the whole line unreadable;
    // it is written as 0 instead.
    object->setProperty (field::fileSize, std::max<juce::int64> (record.fileSize, 0));
    object->setProperty (field::fileSha256, withoutControlCharacters (record.fileSha256));
    object->setProperty (field::outcome, historyOutcomeName (record.outcome));
    object->setProperty (field::warningCode, record.warningCode);
    object->setProperty (field::flashTouched, record.flashTouched);
    object->setProperty (field::durationSeconds, cleanDuration (record.durationSeconds));
    // No difference is written as null, which the reader takes as no value. That keeps it apart
    // from a difference at offset 0.
    object->setProperty (field::firstDifference, record.firstDifference.has_value()
                                                     ? juce::var (std::max<juce::int64> (*record.firstDifference, 0))
                                                     : juce::var());
    // Left out when empty; the reader treats a missing field as the default.
    if (record.writerLock.isNotEmpty())
        object->setProperty (field::writerLock, withoutControlCharacters (record.writerLock));
    return juce::var (object.get());
}

bool historyRecordFromLine (const char* text, std::size_t size, HistoryRecord& record)
{
    return recordFromLine (text, size, record);
}
