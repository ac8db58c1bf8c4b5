#pragma once

#include <string>
#include <vector>

/** One module's two ports, as the port lists name them. */
struct ModulePortPair
{
    std::string input, output;

    bool operator== (const ModulePortPair& other) const { return input == other.input && output == other.output; }
};

/** The modules on the port lists: each input an Identify scan would open,
    with the output of the same name that the scan would send on. Names are
    expected unique (UniquePortNames); an input without such an output is no
    module of ours. In the order of the inputs. */
std::vector<ModulePortPair> findModulePortPairs (const std::vector<std::string>& inputs,
                                                 const std::vector<std::string>& outputs);
