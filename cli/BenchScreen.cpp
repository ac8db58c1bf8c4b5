/*
 * Puts messages, a table redrawn in place and an open question on one message stream. tableLines
 * holds how many lines of the table are on screen; drawTable() and endTable() move the cursor up
 * by that count and erase from there down. Other text must therefore come after endTable(), as
 * say() sees to; ask() does not call it.
 */
#include "cli/BenchScreen.h"

#include <ostream>

BenchScreen::BenchScreen (CliOutput& out, bool liveTable)
    : output (out), table (liveTable)
{
}

void BenchScreen::say (const juce::String& text)
{
    endTable();
    auto& stream = output.messageStream();
    if (question.isNotEmpty())
        stream << std::endl;
    output.message (text);
    if (question.isNotEmpty())
        stream << question.toStdString() << std::flush;
}

bool BenchScreen::tableDue (double nowMs) const
{
    return table && ((tableChanged && nowMs - lastDrawMs > 250.0) || nowMs - lastDrawMs > 1000.0);
}

void BenchScreen::drawTable (const std::vector<BenchRow>& rows, double nowMs)
{
    if (! table)
        return;

    // Fitted to the width the terminal has now: a wrapped line would be left behind.
    const auto text = benchTableForWidth (rows, output.columns());
    auto& stream = output.messageStream();
    if (tableLines > 0)
        stream << "\x1b[" << tableLines << "A\r";
    stream << "\x1b[J" << text.toStdString() << std::flush;
    // Without trimEnd() the closing newline would count as one more, empty line, and the next
    // redraw would start one line too high.
    tableLines = juce::StringArray::fromLines (text.trimEnd()).size();
    tableChanged = false;
    lastDrawMs = nowMs;
}

void BenchScreen::endTable()
{
    if (tableLines == 0)
        return;
    output.messageStream() << "\x1b[" << tableLines << "A\r\x1b[J" << std::flush;
    tableLines = 0;
    // The table is due again once 250 ms have passed since its last drawing, not only after the
    // full second.
    tableChanged = true;
}

void BenchScreen::ask (const juce::String& text)
{
    question = text;
    output.messageStream() << question.toStdString() << std::flush;
}

void BenchScreen::answered()
{
    question.clear();
}
