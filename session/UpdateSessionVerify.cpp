// The session's verification: the update's read-back and compare steps over
// the image's range, with nothing erased or written, and where the flash
// first differs from the image when it does.

#include "session/UpdateSession.h"

#include "session/WindowText.h"
#include "update/FileBytes.h"

#include <algorithm>
#include <vector>

void UpdateSession::noteVerifiedBlock()
{
    if (! verifying || workflow.updatePhase() != UpdatePhase::lastJob || ! jobQueue.holdsSteps())
        return;

    // The step about to run: a failed compare empties the queue, so the
    // block is remembered before it runs.
    const auto index = (std::size_t) jobQueue.getIndex();
    if (index >= jobQueue.getSteps().size())
        return;

    // The bar: the share of the steps run so far, this one with them.
    jobProgress.stepsEnded (index);
    progress.visible = true;
    progress.phase = SessionProgress::Phase::verifying;
    progress.fraction = jobProgress.figures().phaseFraction;
    progress.text = WindowText::verifyingText (progress.fraction);

    const auto next = jobQueue.getSteps()[index];
    if (next.kind == JobStepKind::readBack)
        lastReadBack = next;
    else if (next.kind == JobStepKind::compare)
        lastCompare = next;
}

juce::int64 UpdateSession::firstDifference() const
{
    if (lastReadBack.kind != JobStepKind::readBack || lastCompare.kind != JobStepKind::compare)
        return -1;

    // One block: its length is the read-back's, bounded by what a block can be.
    const auto length = (std::size_t) juce::jlimit (0, 1 << 20, lastReadBack.p3) * 2;
    FileBytes readBackFile (lastCompare.path2), imageFile (firmwarePath().toStdString());
    if (! readBackFile.isOpen() || ! imageFile.isOpen())
        return -1;

    std::vector<std::uint8_t> readBack (length), image (length);
    const auto got = readBackFile.readAt (0, readBack.data(), length);
    const auto expected = imageFile.readAt ((std::uint64_t) juce::jmax (0, lastCompare.p1), image.data(), length);

    const auto blockAddress = (juce::int64) lastReadBack.p1 * 0x20000 + (juce::int64) lastReadBack.p2 * 2;
    const auto common = std::min (got, expected);
    for (std::size_t i = 0; i < common; ++i)
        if (readBack[i] != image[i])
            return blockAddress + (juce::int64) i;

    // The bytes read agree as far as both go: the difference is where one ends.
    return blockAddress + (juce::int64) common;
}

void UpdateSession::finishVerify (bool matches)
{
    const auto address = matches ? juce::int64 (-1) : firstDifference();
    verifying = false;
    state.phase = SessionPhase::finished;
    state.outcome = matches ? SessionOutcome::matches : SessionOutcome::differs;
    state.firstDifference = address;
    recordVerification (matches, address);
    if (matches)
        state.progress.fraction = 1.0, state.progress.bytesDone = state.progress.bytesTotal;
    finishJob();
    publish();

    if (listener != nullptr)
        listener->verifyFinished (matches, address);
}
