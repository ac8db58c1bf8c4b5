// The --json lines against docs/JSON.md, the document scripts are written
// from: its tables are read, and every line of real runs of the demo's
// command line (one module, several, a failure, an interruption) must be an
// event it documents, with every field it lists for that event, each of its
// type, and no other; every run ends with exactly one result, carrying the
// exit status.

#include "ProgramRun.h"
#include "StrictJson.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string demoProgram = VELMORA_DEMO_PROGRAM;

using Fields = std::map<std::string, std::string>;   // field: its type, e.g. "string|null"

/** The cells of a Markdown table row, "\|" read as a '|' within a cell. */
std::vector<std::string> cellsOf (const std::string& row)
{
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i)
    {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|')
            cell += row[++i];
        else if (row[i] == '|')
            cells.push_back (juce::String (cell).trim().toStdString()), cell.clear();
        else
            cell += row[i];
    }
    return cells;
}

/** What docs/JSON.md says: the fields of every line, and each event's own. */
struct JsonDocument
{
    Fields everyLine;
    std::map<std::string, Fields> events;
    std::string error;

    static JsonDocument read()
    {
        JsonDocument d;
        const juce::File file (juce::String::fromUTF8 (VELMORA_JSON_DOCUMENT));
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());

        Fields* table = nullptr;
        for (const auto& l : lines)
        {
            const auto line = l.toStdString();
            if (l.startsWith ("## "))
                table = l == "## Every line" ? &d.everyLine : nullptr;
            else if (l.startsWith ("### `"))
                table = &d.events[l.fromFirstOccurrenceOf ("`", false, false).upToFirstOccurrenceOf ("`", false, false).toStdString()];
            else if (table != nullptr && l.startsWith ("| `"))
            {
                const auto cells = cellsOf (line);
                if (cells.size() != 3)
                    d.error += "not a row of field, type and meaning: " + line + "\n";
                else
                    (*table)[juce::String (cells[0]).removeCharacters ("`").toStdString()] = cells[1];
            }
        }
        if (! file.existsAsFile())
            d.error += "no document at " + file.getFullPathName().toStdString();
        return d;
    }
};

/** Whether the value is of the documented type: "string", "integer",
    "number", "boolean", "object", or several of them and "null" joined by '|'. */
bool isOfType (const juce::var& value, const std::string& type)
{
    for (const auto& t : juce::StringArray::fromTokens (juce::String (type), "|", {}))
    {
        if ((t == "string" && value.isString()) || (t == "boolean" && value.isBool())
            || (t == "integer" && (value.isInt() || value.isInt64()))
            || (t == "number" && (value.isInt() || value.isInt64() || value.isDouble()))
            || (t == "object" && value.isObject()) || (t == "null" && value.isVoid()))
            return true;
    }
    return false;
}

/** The run's lines, each checked against the document: strict JSON, an
    object, version 1, a documented event with exactly its documented
    fields and types; then the run's shape: each module's moduleResult its
    last line, and one result, the last line, with the exit status. */
std::vector<juce::var> checkedLines (const JsonDocument& doc, const ProgramResult& r)
{
    std::vector<juce::var> objects;
    for (const auto& line : linesOf (r.out))
    {
        EXPECT_EQ (strictJsonError (line), "") << line;
        const auto object = juce::JSON::parse (juce::String::fromUTF8 (line.c_str()));
        auto* properties = object.getDynamicObject();
        if (properties == nullptr)
        {
            ADD_FAILURE() << "not a JSON object: " << line;
            continue;
        }
        objects.push_back (object);

        EXPECT_EQ (object["v"], juce::var (1)) << line;
        const auto kind = object["event"].toString().toStdString();
        const auto documented = doc.events.find (kind);
        if (documented == doc.events.end())
        {
            ADD_FAILURE() << "an event docs/JSON.md does not document: " << line;
            continue;
        }

        auto fields = doc.everyLine;
        fields.insert (documented->second.begin(), documented->second.end());
        for (const auto& [field, type] : fields)
        {
            EXPECT_TRUE (properties->hasProperty (juce::Identifier (field))) << "no \"" << field << "\": " << line;
            EXPECT_TRUE (isOfType (object[juce::Identifier (field)], type)) << "\"" << field << "\" is not " << type << ": " << line;
        }
        for (const auto& p : properties->getProperties())
            EXPECT_EQ (fields.count (p.name.toString().toStdString()), 1u) << "undocumented \"" << p.name.toString() << "\": " << line;
    }

    std::map<juce::String, int> endedPorts;   // port: its moduleResults so far
    int results = 0, moduleResults = 0;
    for (const auto& o : objects)
    {
        const auto kind = o["event"].toString();
        EXPECT_EQ (results, 0) << "a line after the result: " << juce::JSON::toString (o, true);
        if (kind == "result")
        {
            ++results;
            EXPECT_EQ (o["exitStatus"], juce::var (r.status));
            EXPECT_EQ (o["modules"], juce::var (moduleResults)) << "not as many as the moduleResult lines";
        }
        else
        {
            const auto port = o["port"].toString();
            if (kind != "moduleBack")   // the one line that may follow it
            {
                EXPECT_EQ (endedPorts[port], 0) << "a line after the module's moduleResult: " << juce::JSON::toString (o, true);
            }
            if (kind == "moduleResult")
                ++endedPorts[port], ++moduleResults;
        }
    }
    EXPECT_EQ (results, 1) << "the run's result lines";
    return objects;
}

std::multiset<std::string> valuesOf (const std::vector<juce::var>& objects, const char* event, const char* field)
{
    std::multiset<std::string> values;
    for (const auto& o : objects)
        if (o["event"].toString() == event)
            values.insert (o[field].toString().toStdString());
    return values;
}

class JsonContract : public testing::Test
{
protected:
    void SetUp() override
    {
       #if JUCE_WINDOWS
        GTEST_SKIP() << "runs the demo as a POSIX child process";
       #endif
        ASSERT_EQ (doc.error, "");
        ASSERT_FALSE (doc.everyLine.empty() || doc.events.empty()) << "no tables read from docs/JSON.md";
    }

    std::vector<std::string> withFolder (const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all { "--cli", "--folder", temp.folder.getFullPathName().toStdString(), "--json" };
        all.insert (all.end(), arguments.begin(), arguments.end());
        return all;
    }

    std::string image() const
    {
        return temp.folder.getChildFile ("Firmware").getChildFile ("QM4200_20240115.bin").getFullPathName().toStdString();
    }

    const JsonDocument doc = JsonDocument::read();
    TempFolder temp;
};

// One folder, one simulated module (three for --all) carried from run to
// run: listed, updated, verified, the bench with one module falling silent
// while it is written, then the single module falling silent.
TEST_F (JsonContract, everyLineOfEveryKindOfRunIsAsDocumented)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::multiset<std::string> outcomes;   // of the moduleResult lines
        std::set<std::string> events;          // kinds that must be among the lines
    };

    const Case cases[] {
        { "list", { "--link-rate", "0", "--trace", temp.folder.getChildFile ("run.trace").getFullPathName().toStdString(), "list" },
          0, { "listed" }, { "module" } },
        { "update", { "--link-rate", "0", "update", image() }, 0, { "updated" }, { "module", "file", "progress" } },
        { "verify", { "--link-rate", "0", "verify", image() }, 0, { "matches" }, { "module", "file", "progress" } },
        { "no module", { "--port", "QM9999", "--wait", "1", "update", image() }, 1, {}, {} },
        // The first module holds the file's build since the update above: it is left alone.
        { "update --all, one module falling silent",
          { "--modules", "3", "--failing-module", "2", "--link-rate", "0", "update", "--all", image() }, 1,
          { "leftAlone", "updated", "warning" }, { "module", "file", "progress", "warning" } },
        { "update, the module falling silent", { "--failing-module", "1", "--link-rate", "0", "update", image() }, 1,
          { "warning" }, { "module", "file", "progress", "warning" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = runProgram (demoProgram, withFolder (c.arguments), 120.0);
        ASSERT_EQ (r.status, c.status) << described (r);
        const auto lines = checkedLines (doc, r);

        EXPECT_EQ (valuesOf (lines, "moduleResult", "outcome"), c.outcomes) << described (r);
        std::set<std::string> kinds;
        for (const auto& o : lines)
            kinds.insert (o["event"].toString().toStdString());
        for (const auto& kind : c.events)
            EXPECT_EQ (kinds.count (kind), 1u) << "no '" << kind << "' line\n" << described (r);

        // Facts, not the window's labels; each module's share of the job only grows.
        std::map<juce::String, double> fractions;
        for (const auto& o : lines)
        {
            const auto kind = o["event"].toString();
            if (kind == "module")
            {
                EXPECT_TRUE (o["build"].toString().containsOnly ("0123456789")) << juce::JSON::toString (o, true);
            }
            if (kind == "progress")
            {
                auto& last = fractions[o["port"].toString()];
                EXPECT_GE ((double) o["fraction"], last) << juce::JSON::toString (o, true);
                last = o["fraction"];
            }
            if (kind == "warning")
            {
                EXPECT_EQ (o["text"].toString(), "Device has no response!");
            }
            if (kind == "moduleResult" && o["outcome"].toString() == "warning")
            {
                EXPECT_EQ (o["warningCode"], juce::var (42));
            }
        }
    }
}

#if ! JUCE_WINDOWS
// Ctrl-C while the flash is being written: the lines end as any run's do,
// the module's last one saying it may be half-written.
TEST_F (JsonContract, anInterruptedUpdateEndsWithItsModulesResultAndTheRunsResult)
{
    RunningProgram update (demoProgram, withFolder ({ "update", image() }));
    ASSERT_TRUE (update.isStarted());
    ASSERT_TRUE (update.waitForErrorText (" writing ")) << update.errorsSoFar();
    update.sendSignal (SIGINT);
    const auto r = update.finish (60.0);

    ASSERT_EQ (r.status, 3) << described (r);
    const auto lines = checkedLines (doc, r);
    ASSERT_GE (lines.size(), 2u) << described (r);
    const auto& ending = lines[lines.size() - 2];
    EXPECT_EQ (ending["event"].toString(), "moduleResult") << described (r);
    EXPECT_EQ (ending["outcome"].toString(), "interrupted") << described (r);
    EXPECT_EQ (ending["halfWritten"], juce::var (true)) << described (r);
}
#endif
} // namespace
