/*
 * Lists the folder once in the constructor and sorts it, so later changes on disk do not alter the
 * walk; next must succeed before getFile gives a file.
 */
#include "update/DriverFolderIterator.h"

DriverFolderIterator::DriverFolderIterator (const juce::File& folder)
{
    files = folder.findChildFiles (juce::File::findFiles, false, "*");

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        const auto nameA = a.getFileName(), nameB = b.getFileName();
        const auto folded = nameA.compareIgnoreCase (nameB);
        return folded != 0 ? folded < 0 : nameA.compare (nameB) < 0;
    });
}

bool DriverFolderIterator::next()
{
    if (index + 1 >= files.size())
    {
        // Parks the index past the end, so getFile returns an empty File and further calls keep
        // failing.
        index = files.size();
        return false;
    }

    ++index;
    return true;
}

juce::File DriverFolderIterator::getFile() const
{
    return juce::isPositiveAndBelow (index, files.size()) ? files.getReference (index) : juce::File();
}
