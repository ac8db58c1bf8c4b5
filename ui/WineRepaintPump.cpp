#include "ui/WineRepaintPump.h"

#include "platform/RunningUnderWine.h"

namespace
{
constexpr int paintsPerSecond = 60;
}

std::unique_ptr<WineRepaintPump> WineRepaintPump::startIfUnderWine()
{
    if (! runningUnderWine())
        return nullptr;
    return std::unique_ptr<WineRepaintPump> (new WineRepaintPump());
}

WineRepaintPump::WineRepaintPump()
{
    startTimerHz (paintsPerSecond);
}

WineRepaintPump::~WineRepaintPump()
{
    stopTimer();
}

void WineRepaintPump::timerCallback()
{
    // A paint can open or close a window, so the count is read every time.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
