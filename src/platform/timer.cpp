/*
 * Keeps a form timer's on/off state and hands changes of it to the window system's engine, which
 * does the ticking.
 */
#include "timer.h"

#include "window_system.h"

namespace kv::platform {

Timer::Timer(int intervalMs, bool enabled)
    : intervalMs_(intervalMs), engine_(windowSystem().createTimer(*this))
{
    setEnabled(enabled);
}

Timer::~Timer() = default;

void Timer::setEnabled(bool on)
{
    // A repeated switch-on returns here, so the running interval is not restarted.
    if (on == enabled_)
        return;
    enabled_ = on;
    engine_->setEnabled(on);
}

int Timer::remainingTime() const
{
    return enabled_ ? engine_->remainingTime() : -1;
}

bool Timer::runOnThreadOfItsOwn()
{
    return engine_->runOnThreadOfItsOwn();
}

} // namespace kv::platform
