#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Paints the windows' pending repaints 60 times a second, under wine only.

    JUCE 7 on Windows collects repaint() calls and turns them into paint
    messages when a thread of its own sees the display's vertical blank,
    through DXGI's IDXGIOutput::WaitForVBlank. wine 8.0 does not implement
    that call (it returns E_NOTIMPL), so under wine every window keeps the
    picture of its first paint. This pump hands the collected repaints to
    Windows on a timer instead, which is what the vertical blank would have
    done. On Windows itself, and on Linux, nothing is started and nothing
    changes: whoever wants the pump asks startIfUnderWine() and keeps what it
    returns (nothing, there) for as long as windows are open.

    Created, used and destroyed on the message thread.
*/
class WineRepaintPump : private juce::Timer
{
public:
    /** A running pump when the program runs under wine, nullptr otherwise. */
    static std::unique_ptr<WineRepaintPump> startIfUnderWine();

    ~WineRepaintPump() override;

private:
    WineRepaintPump();
    void timerCallback() override;
};
