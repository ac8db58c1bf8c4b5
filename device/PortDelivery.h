#pragma once

#include <atomic>
#include <mutex>
#include <thread>

/** The lock between an input port's delivering thread and whoever starts,
    stops or destroys the port. A port may be stopped or destroyed from
    inside its own listener call: on the delivering thread the lock is
    already held, so that call goes straight through instead of waiting for
    itself. The state the two share is guarded by this lock.
*/
class PortDelivery
{
public:
    /** Runs fn under the lock: once it has returned, no delivery is in
        progress (unless fn runs inside one, on the delivering thread). */
    template <typename Fn>
    void exclusive (Fn fn)
    {
        if (deliveringThread.load() == std::this_thread::get_id())
        {
            fn();
            return;
        }

        const std::lock_guard<std::mutex> guard (lock);
        fn();
    }

    /** Runs the delivery fn under the lock, marked as this thread's. */
    template <typename Fn>
    void deliver (Fn fn)
    {
        const std::lock_guard<std::mutex> guard (lock);
        deliveringThread = std::this_thread::get_id();
        fn();
        deliveringThread = std::thread::id();
    }

private:
    std::mutex lock;
    std::atomic<std::thread::id> deliveringThread {};
};
