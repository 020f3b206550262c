/*
 * Keeps the deadlines of all timers on one background thread and hands expiries to the UI thread
 * as messages. An engine registers for an id when built; enabling it sets a deadline and wakes the
 * thread, which posts the id as kTimerTick to the hidden window. deliverTick then turns the id
 * back into an engine and runs its timer. Since only the id travels, a tick whose timer has since
 * been removed or disabled finds nothing to run and is dropped.
 */
#include "platform/timer.h"

#include "win32_timer.h"

#include "win32_api.h"
#include "win32_window_system.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kv::platform::win32 {

namespace {

using Clock = std::chrono::steady_clock;

// The clock thread and the timers it keeps. The UI thread changes them, the clock reads them;
// both under the one mutex.
class TickClock {
public:
    struct Entry {
        Win32TimerEngine* engine = nullptr;
        std::chrono::milliseconds interval{0};
        bool enabled = false;
        bool posted = false; // a tick of this timer is on its way to the UI thread
        Clock::time_point due{};
    };

    static TickClock& get()
    {
        static TickClock clock;
        return clock;
    }

    unsigned add(Win32TimerEngine* engine, int intervalMs)
    {
        const std::lock_guard lock(mutex_);
        // Ids count up from 1 and are not handed out again on removal, so a late message cannot
        // reach a newer timer.
        const unsigned id = ++lastId_;
        // At least 1 ms: with an interval of 0 the deadline would stay at now and run() would loop
        // without sleeping.
        entries_[id] = {engine, std::chrono::milliseconds(std::max(1, intervalMs))};
        return id;
    }

    // The thread is not woken: at worst it wakes at the old deadline, finds no entry and waits
    // again.
    void remove(unsigned id)
    {
        const std::lock_guard lock(mutex_);
        entries_.erase(id);
    }

    void enable(unsigned id, bool on)
    {
        {
            const std::lock_guard lock(mutex_);
            auto it = entries_.find(id);
            if (it == entries_.end())
                return;
            Entry& e = it->second;
            e.enabled = on;
            // A full new interval from now; a tick already on its way is not delivered.
            e.posted = false;
            e.due = Clock::now() + e.interval;
            // Without this change the woken thread would find its wait condition still false and
            // sleep on to the old deadline.
            ++generation_;
        }
        wake_.notify_one();
        // Called after the lock is released, because it takes the same non-recursive mutex.
        startThread();
    }

    int remaining(unsigned id) const
    {
        const std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end() || !it->second.enabled)
            return -1;
        // Rounded down: 0.9 ms left gives 0, as does a deadline already past; -1 is kept for a
        // timer that is not running.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(it->second.due - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }

    // The engine whose posted tick is now delivered, or null when the tick no longer counts.
    Win32TimerEngine* take(unsigned id)
    {
        const std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end() || !it->second.enabled || !it->second.posted)
            return nullptr;
        // Cleared before the tick runs, so the next one can be posted meanwhile.
        it->second.posted = false;
        return it->second.engine;
    }

private:
    TickClock() = default;
    ~TickClock()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    void startThread()
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }

    void run()
    {
        const HWND target = hiddenWindow();
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (auto& [id, e] : entries_) {
                if (!e.enabled)
                    continue;
                if (e.due <= now) {
                    if (!e.posted) {
                        e.posted = true;
                        PostMessageW(target, kTimerTick, id, 0);
                    }
                    // The next tick an interval after this one, or after now once late.
                    e.due += e.interval;
                    // With an interval of 10 and a deadline of 100, waking at 103 gives 110;
                    // waking at 125 gives 135, skipping the missed ticks.
                    if (e.due <= now)
                        e.due = now + e.interval;
                }
                next = std::min(next, e.due);
            }
            const unsigned seen = generation_;
            // No timer is enabled, so only a change or the stop ends the wait.
            if (next == Clock::time_point::max())
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            else
                wake_.wait_until(lock, next, [&] { return stopping_ || generation_ != seen; });
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<unsigned, Entry> entries_;
    unsigned lastId_ = 0;
    unsigned generation_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

// The interval is read once, here; enabling later restarts with this value.
Win32TimerEngine::Win32TimerEngine(Timer& timer)
    : timer_(timer), id_(TickClock::get().add(this, timer.Interval()))
{
}

Win32TimerEngine::~Win32TimerEngine()
{
    TickClock::get().remove(id_);
}

void Win32TimerEngine::setEnabled(bool on)
{
    TickClock::get().enable(id_, on);
}

int Win32TimerEngine::remainingTime() const
{
    return TickClock::get().remaining(id_);
}

void deliverTick(unsigned id)
{
    // take() has released the mutex by the time tick() runs, so the handler can itself enable or
    // disable timers.
    if (Win32TimerEngine* engine = TickClock::get().take(id))
        engine->timer().tick();
}

} // namespace kv::platform::win32
