#pragma once
// A form's timer control: an interval and an Enabled switch. Switching it off stops it;
// switching it on starts a full new interval. The window system makes it tick (window_system.h).

#include <functional>
#include <memory>

namespace kv::platform {

class TimerEngine;

class Timer {
public:
    explicit Timer(int intervalMs, bool enabled = false);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);
    int Interval() const { return intervalMs_; }
    // Milliseconds left of the running interval; -1 while disabled.
    int remainingTime() const;

    // The Timer event.
    std::function<void()> onTimer;

    // From now on the Timer event runs on a thread of its own, under the UI lock, at the same
    // moments it would have run on the UI thread; only where the window system can draw the
    // game's windows from that thread; false (and nothing changes) elsewhere. Called on the
    // UI thread.
    bool runOnThreadOfItsOwn();

    // A tick, as the window system delivers it: the event runs while the timer is on.
    void tick()
    {
        if (enabled_ && onTimer)
            onTimer();
    }

private:
    int intervalMs_ = 0;
    bool enabled_ = false;
    std::unique_ptr<TimerEngine> engine_;
};

} // namespace kv::platform
