/*
 * Answers the link from a recorded trace. hostSent() compares each sent message with the line at
 * the cursor; advance() then moves the cursor to the next "out" and queues the "in" lines it
 * passes, which play() delivers on the player thread. The lock guards the cursor, queue, port
 * lists and departure, and is released while listeners run. Whether an input still takes messages
 * is kept in its Receiver, under that receiver's own delivery guard. Once a departure is set,
 * sends are no longer matched.
 */
#include "device/ReplayMidiBackend.h"

#include "device/PortDelivery.h"

#include <algorithm>
#include <atomic>

namespace
{
using midiTrace::Kind;

/** A message as a mismatch names it: its port, size and 24 of its bytes,
    from the given one on (the first that differs, less a few). */
std::string describe (const std::string& port, const std::uint8_t* data, std::size_t size, std::size_t from = 0)
{
    static const char* const digits = "0123456789ABCDEF";
    std::string text = "out \"" + midiTrace::escape (port, true) + "\" " + std::to_string (size) + " ";
    from = std::min (from, size);
    if (from > 0)
        text += "(byte " + std::to_string (from) + " on) ...";
    for (std::size_t i = from; i < size && i < from + 24; ++i)
    {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0f];
    }
    // Trailing dots mark bytes left out: a message of 24 bytes shown from 0 appears whole, one of
    // 40 ends after byte 23 with dots.
    return size > from + 24 ? text + "..." : text;
}

/** Where two messages' bytes begin to differ, less a few bytes to show before it. */
std::size_t shownFrom (const std::vector<std::uint8_t>& recorded, const std::uint8_t* data, std::size_t size)
{
    std::size_t first = 0;
    while (first < recorded.size() && first < size && recorded[first] == data[first])
        ++first;
    // A difference in the first 24 bytes falls within what describe() shows from the start. A
    // later one gets 8 equal bytes before it: a difference at byte 30 is shown from byte 22. When
    // one message is the beginning of the other, the shorter length counts as the place they
    // differ.
    return first < 24 ? 0 : first - 8;
}

/** A trace's "out" or "out-sum" line as a departure names it. */
std::string describe (const midiTrace::Line& line, std::size_t from = 0)
{
    if (line.kind == Kind::out)
        return describe (line.port, line.bytes.data(), line.bytes.size(), from);
    // A summary line has no bytes to show, so its trace text is used without its first word. Were
    // there no space in it, npos + 1 wraps to 0 and the text stays whole.
    auto text = midiTrace::formatLine (line);
    return text.substr (text.find (' ') + 1);
}

/** Its line in the file; counted from the header when it was not read from one. */
std::size_t numberOf (const std::vector<midiTrace::Line>& lines, std::size_t index)
{
    return index < lines.size() && lines[index].number > 0 ? lines[index].number : index + 2;
}

/** Whether the message sent is the one the line recorded (by its digest, in a summary line). */
bool sameMessage (const midiTrace::Line& line, const std::string& port, const std::uint8_t* data, std::size_t size)
{
    if (line.port != port)
        return false;
    if (line.kind == Kind::outSummary)
        return line.size == size && line.digest == midiTrace::messageDigest (data, size);
    // The sizes are compared first because std::equal reads as many bytes from data as the line
    // holds.
    return line.kind == Kind::out && line.bytes.size() == size && std::equal (line.bytes.begin(), line.bytes.end(), data);
}

// A later "port" line for the same name replaces the earlier identity, so a place is held once per
// name and is the latest one reached.
void setPlace (std::vector<std::pair<std::string, PortIdentity>>& places, const std::string& name, const PortIdentity& identity)
{
    for (auto& place : places)
        if (place.first == name)
        {
            place.second = identity;
            return;
        }
    places.emplace_back (name, identity);
}

// Gives either nothing, when no "port" line has been reached, or one identity for each name in the
// order of names. A name without a place gets a default identity, which keeps the indexes of both
// lists in step.
std::vector<PortIdentity> identitiesOf (const std::vector<std::string>& names,
                                        const std::vector<std::pair<std::string, PortIdentity>>& places)
{
    if (places.empty())
        return {};
    std::vector<PortIdentity> identities;
    for (const auto& name : names)
    {
        const auto found = std::find_if (places.begin(), places.end(), [&name] (const auto& p) { return p.first == name; });
        identities.push_back (found != places.end() ? found->second : PortIdentity());
    }
    return identities;
}

// Keeps the order of first appearance, which becomes the port index when a trace has no lists.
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
    Receiver (std::string portName, PortIdentity place, MidiPortListener& l)
        : name (std::move (portName)), identity (std::move (place)), listener (l) {}


    // Runs on the player thread. The flags are tested inside the delivery, not when play() picks
    // its targets, so a port stopped or destroyed in between gets no message.
    void deliver (const std::vector<std::uint8_t>& bytes)
    {
        delivery.deliver ([&]
        {
            if (started && owner != nullptr)
                listener.portMessageReceived (*owner, bytes.data(), bytes.size());
        });
    }

    const std::string name;
    const PortIdentity identity;   // as the trace placed it when the port was opened
    MidiPortListener& listener;

    PortDelivery delivery;
    bool started = false;                   // under delivery
    MidiInputPort* owner = nullptr;         // under delivery; null once the port is gone
};

// The port the caller holds. Its state lives in the shared Receiver, since play() may still hold
// that after this object is gone.
class ReplayMidiBackend::ReplayInput : public MidiInputPort
{
public:
    ReplayInput (ReplayMidiBackend& b, std::shared_ptr<Receiver> r) : backend (b), receiver (std::move (r))
    {
        receiver->delivery.exclusive ([this] { receiver->owner = this; });
    }

    ~ReplayInput() override
    {
        // The owner is cleared before the receiver is taken off the list: play() may already have
        // copied the pointer, and then only the null owner keeps it from calling the listener with
        // a dead port.
        receiver->delivery.exclusive ([this] { receiver->started = false; receiver->owner = nullptr; });
        backend.forget (receiver.get());
    }

    void start() override { receiver->delivery.exclusive ([this] { receiver->started = true; }); }
    void stop() override  { receiver->delivery.exclusive ([this] { receiver->started = false; }); }
    std::string getName() const override { return receiver->name; }
    PortIdentity getIdentity() const override { return receiver->identity; }

private:
    ReplayMidiBackend& backend;
    const std::shared_ptr<Receiver> receiver;
};

// Holds just its name; matching happens in hostSent(), on the thread that sends, so the result is
// known when send() returns.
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
    // If the trace has port lists, advance() fills the names as it reaches them, and a later list
    // replaces an earlier one. Otherwise the names are gathered once, here, and stay as they are.
    bool listed = false;
    for (const auto& line : lines)
    {
        recordedOuts += line.kind == Kind::out || line.kind == Kind::outSummary ? 1 : 0;
        listed = listed || line.kind == Kind::inputs || line.kind == Kind::outputs;
    }

    // A trace without port lists: every port its lines name.
    if (! listed)
    {
        for (const auto& line : lines)
        {
            if (line.kind == Kind::in || line.kind == Kind::inSummary || line.kind == Kind::openIn || line.kind == Kind::closeIn)
                addOnce (inputNames, line.port);
            else if (line.kind == Kind::out || line.kind == Kind::outSummary || line.kind == Kind::unsent || line.kind == Kind::openOut || line.kind == Kind::closeOut)
                addOnce (outputNames, line.port);
        }
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Takes in the lists and identities recorded before the first "out", so that ports can be
        // listed and opened before anything is sent.
        advance();
        answers.clear();    // nothing asked for them
    }

    player = std::thread ([this] { play(); });
}

ReplayMidiBackend::~ReplayMidiBackend()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock so that the player cannot test its condition, miss the change and
        // then sleep through the notification. Answers still queued are dropped, as play() looks
        // at stopping first.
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
    // An answer without bytes is a departure but no mismatch, because the link sent nothing
    // different.
    return departure.kind == Departure::Kind::differs || departure.kind == Departure::Kind::afterEnd;
}

std::string ReplayMidiBackend::getMismatch() const
{
    const std::lock_guard<std::mutex> guard (lock);
    if (departure.kind == Departure::Kind::afterEnd)
        return "after the trace's last line the link sent " + departure.sent;
    if (departure.kind == Departure::Kind::differs)
        return "line " + std::to_string (departure.line) + " of the trace has " + departure.expected
             + "; the link sent " + departure.sent;
    return {};
}

ReplayMidiBackend::Departure ReplayMidiBackend::getDeparture() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return departure;
}

// The cursor normally rests on an "out" line or at the end, but after a noBytes departure it rests
// on the "in-sum" line, so the search has to go on from there. The kind differs only marks that a
// line was found; sent stays empty.
ReplayMidiBackend::Departure ReplayMidiBackend::getNextExpected() const
{
    const std::lock_guard<std::mutex> guard (lock);
    Departure next;
    for (auto i = cursor; i < lines.size(); ++i)
        if (lines[i].kind == Kind::out || lines[i].kind == Kind::outSummary)
        {
            next.kind = Departure::Kind::differs;
            next.line = numberOf (lines, i);
            next.expected = describe (lines[i]);
            break;
        }
    return next;
}

std::size_t ReplayMidiBackend::getMatchedCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return matched;
}

bool ReplayMidiBackend::isPlayedThrough() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // The queue is already empty while its last answer is being handed out, so delivering has to
    // be false too.
    return departure.kind == Departure::Kind::none && cursor >= lines.size() && answers.empty() && ! delivering;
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

std::vector<PortIdentity> ReplayMidiBackend::getInputIdentities()
{
    const std::lock_guard<std::mutex> guard (lock);
    return identitiesOf (inputNames, inputPlaces);
}

std::vector<PortIdentity> ReplayMidiBackend::getOutputIdentities()
{
    const std::lock_guard<std::mutex> guard (lock);
    return identitiesOf (outputNames, outputPlaces);
}

std::unique_ptr<MidiInputPort> ReplayMidiBackend::openInput (int index, MidiPortListener& listener)
{
    std::string name;
    PortIdentity identity;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The index counts in the list as it stands now; a list line passed by a later send can
        // change what it refers to.
        if (index < 0 || index >= (int) inputNames.size())
            return nullptr;
        name = inputNames[(std::size_t) index];
        identity = placeOfPort (inputNames, identitiesOf (inputNames, inputPlaces), name);
    }

    auto receiver = std::make_shared<Receiver> (name, identity, listener);
    auto input = std::make_unique<ReplayInput> (*this, receiver);

    const std::lock_guard<std::mutex> guard (lock);
    // Listed only after ReplayInput has set itself as owner. Until start() is called, deliver()
    // drops what arrives for it.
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
    // Call with the lock held. It stops on the "out" line without passing it, so that hostSent()
    // finds it at the cursor. With the lines out, in, in, outputs, out and the cursor at 1, it
    // queues 1 and 2, takes over the output names and stops at 4.
    for (; cursor < lines.size() && lines[cursor].kind != Kind::out && lines[cursor].kind != Kind::outSummary; ++cursor)
    {
        const auto& line = lines[cursor];
        if (line.kind == Kind::in)
            answers.push_back (cursor);
        else if (line.kind == Kind::inputs)
            inputNames = line.ports;
        else if (line.kind == Kind::outputs)
            outputNames = line.ports;
        else if (line.kind == Kind::port)
            setPlace (line.input ? inputPlaces : outputPlaces, line.port, line.identity);
        else if (line.kind == Kind::inSummary)
        {
            // The answers before it still go; this one has no bytes to play.
            const auto text = midiTrace::formatLine (line);
            departure.kind = Departure::Kind::noBytes;
            departure.line = numberOf (lines, cursor);
            departure.expected = text.substr (text.find (' ') + 1);
            // The cursor stays on this line, and the departure keeps hostSent() from matching
            // further, so nothing after it is played.
            return;
        }
    }
}

bool ReplayMidiBackend::hostSent (const std::string& port, const std::uint8_t* data, std::size_t size)
{
    bool sent = true;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Leaves the cursor and the departure alone, so the first departure is the one reported
        // however much is sent afterwards.
        if (departure.kind != Departure::Kind::none)
            return true;

        if (cursor >= lines.size())
        {
            departure.kind = Departure::Kind::afterEnd;
            departure.line = lines.empty() ? 1 : numberOf (lines, lines.size() - 1);
            departure.sent = describe (port, data, size);
        }
        else if (! sameMessage (lines[cursor], port, data, size))
        {
            // One offset serves both texts, so the recorded and the sent bytes are shown from the
            // same position and can be compared by eye.
            const auto from = lines[cursor].kind == Kind::out ? shownFrom (lines[cursor].bytes, data, size) : 0;
            departure.kind = Departure::Kind::differs;
            departure.line = numberOf (lines, cursor);
            departure.expected = describe (lines[cursor], from);
            departure.sent = describe (port, data, size, from);
        }

        if (departure.kind != Departure::Kind::none)
        {
            // Also drops answers to earlier, matched messages that the player has not taken yet.
            // One already being delivered still goes through.
            answers.clear();
            return true;
        }

        ++cursor;
        ++matched;
        // Only an "unsent" line directly after the "out" and on the same port makes this send
        // fail. The message still counts as matched, and the answers that follow are queued as
        // usual.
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

// Holds the lock except while calling listeners, and takes one answer at a time, so the messages
// go out in trace order.
void ReplayMidiBackend::play()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! answers.empty(); });
        if (stopping)
            return;

        // The reference may be used after the lock is released, since lines is const and its
        // elements never move.
        const auto& line = lines[answers.front()];
        answers.pop_front();

        // Shared pointers are copied because a listener may close its port during the call, and
        // forget() then changes receivers. Several open inputs of the same name each get the
        // message; with none open it is lost.
        std::vector<std::shared_ptr<Receiver>> targets;
        for (const auto& receiver : receivers)
            if (receiver->name == line.port)
                targets.push_back (receiver);

        delivering = true;
        // A listener may send from inside its call, which brings this same thread into hostSent()
        // and its lock; held here, the lock would block it for good.
        guard.unlock();

        for (const auto& receiver : targets)
            receiver->deliver (line.bytes);

        guard.lock();
        delivering = false;
    }
}

// Called from the port's destructor while the port still holds its receiver, so the address is
// valid. A copy in play() can keep the Receiver alive a little longer.
void ReplayMidiBackend::forget (const Receiver* receiver)
{
    const std::lock_guard<std::mutex> guard (lock);
    receivers.erase (std::remove_if (receivers.begin(), receivers.end(),
                                     [receiver] (const auto& r) { return r.get() == receiver; }),
                     receivers.end());
}
