#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Scratch files that nobody else can aim: folders only this user can enter,
    and files made afresh, never opened through a name someone else placed.
*/

/** Makes a new folder inside parent whose name starts with prefix and ends in
    six random characters, readable only by this user (mkdtemp; on Windows a
    name that did not exist, created in one step). Answers the folder, or an
    empty File when it could not be made. */
juce::File makePrivateFolder (const juce::File& parent, const juce::String& prefix);

/** Creates the file at path for writing, afresh: whatever has that name (a
    file, a link, a hard link to someone else's file) is removed first, then
    the file is created exclusively, never through a link, readable only by
    this user. Null when it cannot be made. Writes go straight to the file;
    write() answers false once one failed. */
std::unique_ptr<juce::OutputStream> createFreshFile (const juce::File& path);
