#pragma once

// The history's records as JSON lines, both ways: a record is written as a
// line of schema 2; a line reads as a record of schema 2 or of the first
// version (no "schema"), whose fields are mapped onto the same record.

#include "update/UpdateHistory.h"

#include <cstddef>

/** A record is a few hundred bytes; a line much longer is not one of ours. */
constexpr std::size_t maxHistoryLineBytes = 64u << 10;

/** The record a line holds (without its newline), or false when the line is
    not a whole record: not UTF-8, longer than maxHistoryLineBytes, nested
    deeper than a record, not JSON, or a field missing, of another type or
    out of its range. */
bool historyRecordFromLine (const char* text, std::size_t size, HistoryRecord& record);
