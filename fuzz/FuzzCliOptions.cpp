#include "cli/CliOptions.h"
#include "cli/CommandLineArguments.h"
#include "cli/JsonLine.h"
#include "cli/PrintableText.h"
#include "cli/Utf8.h"
#include "update/ModelTable.h"

#include <cstdlib>
#include <string>
#include <vector>

// Feeds the command line arbitrary argument lists: the input's bytes between
// NULs are the arguments (no argument can hold a NUL), UTF-8 or not. The
// current folder holds a Drivers folder and an image for two models, so that
// whole commands are reached.
//
// Whatever the arguments, the command line either refuses them or gives a
// command that can be run:
// - readCommandLine refuses exactly the lists with an argument that is not
//   UTF-8, naming the first one's position in printable text, and takes the
//   others byte for byte;
// - parseCliOptions gives options or an error, never both, its error in
//   printable text; options hold --help, --version, the completion's words or a command, an existing
//   folder, a wait from 0 to 3600 s, and for update and verify an existing
//   file and a known model or none (the module's port then names it), or
//   with --all one file or more, each once, and no model; --reinstall and
//   --yes only with update --all, --dry-run only with update, --last and
//   --since only with history, --trace never with history;
// - each argument, and the string JUCE makes of any bytes, is written by
//   jsonLine as UTF-8 without a raw control character, and reads back.

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

/** A current folder with what a command needs, under the temp folder. */
struct CurrentFolder
{
    CurrentFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("velmora-fuzz-cli-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        folder.getChildFile ("Drivers").createDirectory();
        folder.getChildFile ("QM4200_20240115.bin").replaceWithText ("BD");
        folder.getChildFile ("QM310_20240115.bin").replaceWithText ("BD");
    }

    ~CurrentFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

bool isPrintable (const juce::String& text)
{
    for (auto c : text)
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    return true;
}

bool holdsControlByte (const std::string& bytes)
{
    for (const auto b : bytes)
        if ((unsigned char) b < 0x20 || b == 0x7f)
            return true;
    return false;
}

/** The string's JSON line is UTF-8 without raw control bytes; a string of
    well-formed text reads back as itself. */
void checkJson (const juce::String& text, bool wellFormed)
{
    const auto line = jsonLine (juce::var (juce::Array<juce::var> { text }));
    check (isValidUtf8 (line) && ! holdsControlByte (line));

    juce::var parsed;
    check (juce::JSON::parse (juce::String::fromUTF8 (line.data(), (int) line.size()), parsed).wasOk());
    if (wellFormed)
        check (parsed[0].toString() == text);
}

void checkOptions (const CliOptions& o)
{
    using Command = CliOptions::Command;
    check (o.help || o.version || o.completionWords || o.command != Command::none);
    check (o.helpCommand == Command::none || o.help);
    if (o.help || o.version || o.completionWords)
        return;

    check (o.folder.isDirectory());
    check (o.waitSeconds > 0.0 && o.waitSeconds <= 3600.0);
    check (! ((o.reinstall || o.yes) && ! (o.all && o.command == Command::update)));
    check (! (o.dryRun && o.command != Command::update));
    check (o.command == Command::history
           || (o.historyLast == 0 && ! o.historySince.has_value() && o.historyModel.isEmpty()));
    check (o.historyLast >= 0 && o.historyLast <= 1000000);

    switch (o.command)
    {
        case Command::list:
        case Command::history:
            check (! o.all && o.modelIndex == -1 && o.firmwareFiles.isEmpty() && o.firmware == juce::File());
            check (o.command == Command::list || o.trace == juce::File());
            break;
        case Command::update:
        case Command::verify:
            if (o.all)
            {
                check (! o.firmwareFiles.isEmpty() && o.modelIndex == -1 && o.firmware == juce::File());
                for (int i = 0; i < o.firmwareFiles.size(); ++i)
                {
                    check (o.firmwareFiles[i].existsAsFile());
                    check (o.firmwareFiles.indexOf (o.firmwareFiles[i]) == i);
                }
            }
            else
            {
                // No --model: the module's port names the model when the command runs.
                check (o.modelIndex >= -1 && o.modelIndex < (int) firmwareModels.size());
                check (o.firmware.existsAsFile() && o.firmwareFiles.isEmpty());
            }
            break;
        case Command::replay:
            check (o.replayTrace.existsAsFile() && ! o.all && o.trace == juce::File() && o.port.isEmpty() && ! o.json);
            break;
        case Command::none:
            check (false);
    }
}

/** Argument lists whose outcome is known, each checked once. */
void checkKnownLists (const juce::File& current)
{
    struct Known
    {
        juce::StringArray arguments;
        bool parses;
        int modelIndex;
    };
    const int model = findModelIndex ("QM4200");
    check (model >= 0);
    const Known known[] = {
        { { "update", "QM4200_20240115.bin" }, true, -1 },
        { { "verify", "QM4200_20240115.bin", "--model", "qm 4200" }, true, model },
        { { "update", "--all", "QM4200_20240115.bin", "QM310_20240115.bin" }, true, -1 },
        { { "update", "QM4200_20240115.bin", "--model", "QM9" }, false, -1 },
        { { "update", "--all", "--model", "QM4200", "QM4200_20240115.bin" }, false, -1 },
        { { "verify", "--dry-run", "QM4200_20240115.bin" }, false, -1 },
        { { "update", "missing.bin" }, false, -1 },
        { { "update" }, false, -1 },
    };
    for (const auto& k : known)
    {
        const auto parse = parseCliOptions (k.arguments, current);
        check (parse.options.has_value() == k.parses);
        if (parse.options.has_value())
        {
            checkOptions (*parse.options);
            check (parse.options->modelIndex == k.modelIndex);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const CurrentFolder current;
    static const bool knownChecked = (checkKnownLists (current.folder), true);
    (void) knownChecked;

    std::vector<std::string> bytes { "velmora-updater-cli" };
    std::string argument;
    for (std::size_t i = 0; i <= size && bytes.size() < 64; ++i)
    {
        if (i == size || data[i] == 0)
        {
            bytes.push_back (argument);
            argument.clear();
        }
        else
        {
            argument += (char) data[i];
        }
    }

    std::vector<const char*> argv;
    for (const auto& b : bytes)
        argv.push_back (b.c_str());

    int firstBad = -1;
    for (int i = 1; i < (int) bytes.size() && firstBad < 0; ++i)
        if (! isValidUtf8 (bytes[(std::size_t) i]))
            firstBad = i;

    for (const auto& b : bytes)
    {
        checkJson (juce::String::fromUTF8 (b.data(), (int) b.size()), false);
        check (isValidUtf8 (printableBytes (b).toStdString()) && isPrintable (printableBytes (b)));
    }

    const auto read = readCommandLine ((int) argv.size(), argv.data());
    if (firstBad > 0)
    {
        check (read.arguments.isEmpty());
        check (read.error.startsWith ("argument " + juce::String (firstBad) + " is not valid UTF-8"));
        check (isPrintable (read.error));
        return 0;
    }

    check (read.error.isEmpty() && read.arguments.size() == (int) bytes.size() - 1);
    for (int i = 0; i < read.arguments.size(); ++i)
    {
        check (read.arguments[i].toStdString() == bytes[(std::size_t) i + 1]);
        checkJson (read.arguments[i], true);
    }

    const auto parse = parseCliOptions (read.arguments, current.folder);
    check (parse.options.has_value() != parse.error.isNotEmpty());
    if (parse.options.has_value())
        checkOptions (*parse.options);
    else
        check (isPrintable (parse.error));

    return 0;
}
