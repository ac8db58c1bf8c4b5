/*
 * Finds one card's ports by a name fragment and turns messages that arrive by callback into a
 * blocking question and answer. The callback queues rig messages under the lock, and ask waits on
 * the condition variable until one with the wanted command is there.
 */
#include "RigChannel.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
int indexOf (const std::vector<std::string>& names, const std::string& fragment)
{
    const auto found = std::find_if (names.begin(), names.end(),
                                     [&] (const std::string& name) { return name.find (fragment) != std::string::npos; });
    return found != names.end() ? (int) (found - names.begin()) : -1;
}
} // namespace

RigChannel::RigChannel (int card, const std::string& nameFragment) : ports (card)
{
    output = ports.openOutput (indexOf (ports.getOutputNames(), nameFragment));
    input = ports.openInput (indexOf (ports.getInputNames(), nameFragment), *this);
    // Started last: the callback may come from here on, and it uses the lock, the queue and the
    // condition variable, which are declared before the ports and so already exist.
    if (input != nullptr)
        input->start();
}

std::unique_ptr<RigChannel> RigChannel::openWhenFree (int card, const std::string& nameFragment)
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        auto channel = std::make_unique<RigChannel> (card, nameFragment);
        if (channel->isOpen())
            return channel;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return nullptr;
}

RigChannel::~RigChannel()
{
    if (input != nullptr)
        input->stop();
    input.reset();
}

bool RigChannel::send (const rig::Bytes& message)
{
    return output != nullptr && output->send (message.data(), message.size());
}

std::optional<rig::Bytes> RigChannel::ask (const rig::Bytes& request, rig::Command answer, int timeoutMs)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Emptied before sending, so that a late answer to an earlier request is not taken for
        // this one. The lock is free again during the send, so the callback can queue an answer at
        // once.
        answers.clear();
    }

    if (! send (request))
        return std::nullopt;

    std::unique_lock<std::mutex> guard (lock);
    const auto matches = [&] (const rig::Bytes& m) { return rig::commandOf (m.data(), m.size()) == answer; };
    // The condition is tested before the first wait as well, so an answer that came between the
    // send and this line is not missed. Rig messages with another command wake the wait but do not
    // end it.
    if (! arrived.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                            [&] { return std::any_of (answers.begin(), answers.end(), matches); }))
        return std::nullopt;

    return *std::find_if (answers.begin(), answers.end(), matches);
}

void RigChannel::portMessageReceived (MidiInputPort&, const std::uint8_t* data, std::size_t size)
{
    if (! rig::commandOf (data, size).has_value())
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        answers.emplace_back (data, data + size);
    }
    arrived.notify_all();
}
