#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The value as one line of JSON (RFC 8259), without a line end: what every
    line the command line writes under --json is made of.

    Objects, arrays, strings, numbers, true, false and null; anything else a
    var can hold (a method, binary data, undefined) is written as null, and
    so is a number that is not finite. Strings come out as UTF-8: ", \ and
    the control characters escaped (\b \f \n \r \t, else \u00XX for all
    below 0x20, DEL and the C1 controls, and \u2028 \u2029), each byte a
    string holds that is not UTF-8 as U+FFFD. Members are separated as
    {"a": 1, "b": [1, 2]}. */
std::string jsonLine (const juce::var& value);
