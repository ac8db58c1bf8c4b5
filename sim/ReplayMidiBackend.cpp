/*
 * Plays a recorded MIDI trace back as if a device were attached. The cursor stands on the next
 * recorded out line, or past the end; hostSent() compares a sent message with it, and a match
 * moves the cursor on through advance(), which queues the in lines that follow. The player thread
 * takes those from the queue and hands them to the open inputs of the same port name. The first
 * mismatch empties the queue and ends the comparison. One mutex guards this shared state and is
 * released before a listener is called.
 */
#include "sim/ReplayMidiBackend.h"

#include "device/PortDelivery.h"

#include <algorithm>
#include <atomic>

namespace
{
using midiTrace::Kind;

/** A message as a mismatch names it: its port, size and first bytes. */
std::string describe (const std::string& port, const std::uint8_t* data, std::size_t size)
{
    static const char* const digits = "0123456789ABCDEF";
    std::string text = "out \"" + midiTrace::escape (port, true) + "\" " + std::to_string (size) + " ";
    // At most 24 bytes are written, two hex digits each with the high half first: F0 7F becomes
    // "F07F". The size in front is the full one, so it stays correct for a message that is cut.
    for (std::size_t i = 0; i < size && i < 24; ++i)
    {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0f];
    }
    return size > 24 ? text + "..." : text;
}

void addOnce (std::vector<std::string>& names, const std::string& name)
{
    if (std::find (names.begin(), names.end(), name) == names.end())
        names.push_back (name);
}
} // namespace

/** The delivery side of one opened input, shared by the port and a delivery
    in progress, so that the port may be stopped or destroyed from inside its
    own listener call. */
struct ReplayMidiBackend::Receiver
{
    Receiver (std::string portName, MidiPortListener& l) : name (std::move (portName)), listener (l) {}


    void deliver (const std::vector<std::uint8_t>& bytes)
    {
        delivery.deliver ([&]
        {
            // Tested at the hand-over and not when play() picks its targets, so a message already
            // on its way is dropped if the port was stopped or destroyed in between.
            if (started && owner != nullptr)
                listener.portMessageReceived (*owner, bytes.data(), bytes.size());
        });
    }

    const std::string name;
    MidiPortListener& listener;

    PortDelivery delivery;
    bool started = false;                   // under delivery
    MidiInputPort* owner = nullptr;         // under delivery; null once the port is gone
};

class ReplayMidiBackend::ReplayInput : public MidiInputPort
{
public:
    ReplayInput (ReplayMidiBackend& b, std::shared_ptr<Receiver> r) : backend (b), receiver (std::move (r))
    {
        receiver->delivery.exclusive ([this] { receiver->owner = this; });
    }

    ~ReplayInput() override
    {
        // The listener is cut off before the receiver leaves the backend's list. play() may still
        // hold a shared copy of the receiver, which then outlives this port and must find owner
        // null.
        receiver->delivery.exclusive ([this] { receiver->started = false; receiver->owner = nullptr; });
        backend.forget (receiver.get());
    }

    void start() override { receiver->delivery.exclusive ([this] { receiver->started = true; }); }
    void stop() override  { receiver->delivery.exclusive ([this] { receiver->started = false; }); }
    std::string getName() const override { return receiver->name; }

private:
    // Has to outlive the port, whose destructor calls forget() on it.
    ReplayMidiBackend& backend;
    const std::shared_ptr<Receiver> receiver;
};

class ReplayMidiBackend::ReplayOutput : public MidiOutputPort
{
public:
    ReplayOutput (ReplayMidiBackend& b, std::string portName) : backend (b), name (std::move (portName)) {}

    bool send (const std::uint8_t* data, std::size_t size) override { return backend.hostSent (name, data, size); }
    std::string getName() const override { return name; }

private:
    ReplayMidiBackend& backend;
    const std::string name;
};

//==============================================================================
ReplayMidiBackend::ReplayMidiBackend (std::vector<midiTrace::Line> traceLines) : lines (std::move (traceLines))
{
    bool listed = false;
    for (const auto& line : lines)
    {
        recordedOuts += line.kind == Kind::out ? 1 : 0;
        listed = listed || line.kind == Kind::inputs || line.kind == Kind::outputs;
    }

    // A trace without port lists: every port its lines name.
    if (! listed)
    {
        for (const auto& line : lines)
        {
            if (line.kind == Kind::in || line.kind == Kind::openIn || line.kind == Kind::closeIn)
                addOnce (inputNames, line.port);
            else if (line.kind == Kind::out || line.kind == Kind::unsent || line.kind == Kind::openOut || line.kind == Kind::closeOut)
                addOnce (outputNames, line.port);
        }
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Puts the cursor on the first out line and takes over port lists recorded before it.
        advance();
        answers.clear();    // nothing asked for them
    }

    // Started last, because play() uses the members set up above.
    player = std::thread ([this] { play(); });
}

ReplayMidiBackend::~ReplayMidiBackend()
{
    {
        // Set under the lock so that the player cannot miss it between testing its condition and
        // going to sleep. Answers still queued are not delivered, as play() tests stopping first.
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_all();
    player.join();
}

std::unique_ptr<ReplayMidiBackend> ReplayMidiBackend::fromFile (const juce::File& file, std::string& error)
{
    auto trace = midiTrace::readFile (file, error);
    if (! trace.has_value())
        return nullptr;
    return std::make_unique<ReplayMidiBackend> (std::move (trace->lines));
}

bool ReplayMidiBackend::hasMismatch() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ! mismatch.empty();
}

std::string ReplayMidiBackend::getMismatch() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return mismatch;
}

std::size_t ReplayMidiBackend::getMatchedCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return matched;
}

bool ReplayMidiBackend::isPlayedThrough() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // An answer leaves the queue before its listeners have run, so an empty queue alone does not
    // mean the end; delivering covers that gap.
    return mismatch.empty() && cursor >= lines.size() && answers.empty() && ! delivering;
}

//==============================================================================
std::vector<std::string> ReplayMidiBackend::getInputNames()
{
    const std::lock_guard<std::mutex> guard (lock);
    return inputNames;
}

std::vector<std::string> ReplayMidiBackend::getOutputNames()
{
    const std::lock_guard<std::mutex> guard (lock);
    return outputNames;
}

std::unique_ptr<MidiInputPort> ReplayMidiBackend::openInput (int index, MidiPortListener& listener)
{
    std::string name;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (index < 0 || index >= (int) inputNames.size())
            return nullptr;
        // Copied under the lock, because a later list line in the trace may replace inputNames.
        // The index counts in the list as it stands at this moment.
        name = inputNames[(std::size_t) index];
    }

    auto receiver = std::make_shared<Receiver> (name, listener);
    auto input = std::make_unique<ReplayInput> (*this, receiver);

    const std::lock_guard<std::mutex> guard (lock);
    receivers.push_back (std::move (receiver));
    return input;
}

std::unique_ptr<MidiOutputPort> ReplayMidiBackend::openOutput (int index)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (index < 0 || index >= (int) outputNames.size())
        return nullptr;
    return std::make_unique<ReplayOutput> (*this, outputNames[(std::size_t) index]);
}

//==============================================================================
void ReplayMidiBackend::advance()
{
    // Stops on an out line or at the end, which is why hostSent() may take lines[cursor] as the
    // expected message. Kinds without a branch here, such as openIn, are passed over.
    for (; cursor < lines.size() && lines[cursor].kind != Kind::out; ++cursor)
    {
        const auto& line = lines[cursor];
        if (line.kind == Kind::in)
            answers.push_back (cursor);
        else if (line.kind == Kind::inputs)
            inputNames = line.ports;
        else if (line.kind == Kind::outputs)
            outputNames = line.ports;
    }
}

bool ReplayMidiBackend::hostSent (const std::string& port, const std::uint8_t* data, std::size_t size)
{
    bool sent = true;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Once a mismatch is noted, further messages count as sent without being compared, so the
        // text keeps naming the first difference.
        if (! mismatch.empty())
            return true;

        // Lines count from the header, line 1.
        if (cursor >= lines.size())
        {
            mismatch = "after the trace's last line the link sent " + describe (port, data, size);
        }
        else
        {
            const auto& expected = lines[cursor];
            if (expected.port != port || expected.bytes.size() != size || ! std::equal (expected.bytes.begin(), expected.bytes.end(), data))
                mismatch = "line " + std::to_string (cursor + 2) + " of the trace has "
                         + describe (expected.port, expected.bytes.data(), expected.bytes.size())
                         + "; the link sent " + describe (port, data, size);
        }

        if (! mismatch.empty())
        {
            answers.clear();
            return true;
        }

        ++cursor;
        ++matched;
        // An unsent line right after the matched one, for the same port, makes this send report
        // false. It is consumed here, since advance() would pass over it without any effect.
        if (cursor < lines.size() && lines[cursor].kind == Kind::unsent && lines[cursor].port == port)
        {
            sent = false;
            ++cursor;
        }
        advance();
    }

    wake.notify_all();
    return sent;
}

void ReplayMidiBackend::play()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! answers.empty(); });
        if (stopping)
            return;

        // This reference stays valid while the lock is released, because no method here changes
        // lines after construction.
        const auto& line = lines[answers.front()];
        answers.pop_front();

        // The shared copies keep a receiver alive when its port is destroyed during the delivery.
        // Two inputs opened under one name both get the message.
        std::vector<std::shared_ptr<Receiver>> targets;
        for (const auto& receiver : receivers)
            if (receiver->name == line.port)
                targets.push_back (receiver);

        delivering = true;
        // A listener may send from inside its call, and hostSent() takes this same lock; holding
        // it here would deadlock.
        guard.unlock();

        for (const auto& receiver : targets)
            receiver->deliver (line.bytes);

        guard.lock();
        delivering = false;
    }
}

void ReplayMidiBackend::forget (const Receiver* receiver)
{
    const std::lock_guard<std::mutex> guard (lock);
    receivers.erase (std::remove_if (receivers.begin(), receivers.end(),
                                     [receiver] (const auto& r) { return r.get() == receiver; }),
                     receivers.end());
}
