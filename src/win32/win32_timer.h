#pragma once
// A form timer on Win32. The ticks keep their moments to the millisecond: one clock thread for
// every timer sleeps until the next one is due and posts it to the UI thread, where it runs.
// (WM_TIMER would do neither: it comes in steps of the system's tick, 15.6 ms on most
// machines, and only once nothing else is waiting.) A tick that is still on its way when the
// next is due is not posted twice; one that is late puts the next a whole interval after it.

#include "platform/timer.h"
#include "platform/window_system.h"

namespace kv::platform::win32 {

class Win32TimerEngine final : public TimerEngine {
public:
    explicit Win32TimerEngine(Timer& timer);
    ~Win32TimerEngine() override;
    Win32TimerEngine(const Win32TimerEngine&) = delete;
    Win32TimerEngine& operator=(const Win32TimerEngine&) = delete;

    void setEnabled(bool on) override;
    int remainingTime() const override;
    // The game's windows are drawn by the UI thread alone.
    bool runOnThreadOfItsOwn() override { return false; }

    Timer& timer() const { return timer_; }

private:
    Timer& timer_;
    unsigned id_;
};

// On the UI thread: the tick of that timer, posted by the clock, is delivered.
void deliverTick(unsigned id);

} // namespace kv::platform::win32
