#include "timer.h"

namespace kv::platform {

Timer::Timer(int intervalMs, bool enabled, QObject* parent) : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (enabled_ && onTimer)
            onTimer();
    });
    setEnabled(enabled);
}

void Timer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on)
        timer_.start();
    else
        timer_.stop();
}

} // namespace kv::platform
