#pragma once

#include "device/MidiPorts.h"

#include <juce_core/juce_core.h>

/** The ports of another backend whose names contain a given text (in any
    case; when some port is named exactly so, that one only), or whose name is
    exactly the text, and no others: one updater per module on a bench with
    several. */
class PortNameFilter : public MidiPortBackend
{
public:
    enum class Match { partInAnyCase, wholeName };

    PortNameFilter (MidiPortBackend& inner, std::string name, Match match = Match::partInAnyCase);

    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    /** The inner indices of the names that pass, in the order the inner backend lists them. */
    std::vector<int> passing (const std::vector<std::string>& names) const;
    /** The names that pass, remembering their inner indices. */
    std::vector<std::string> keepPassing (const std::vector<std::string>& names, std::vector<int>& indices) const;

    MidiPortBackend& inner;
    const std::string fragment;         // lower case for a part
    const Match match;
    std::vector<int> inputs, outputs;   // from the last listing: our index to the inner one
};
