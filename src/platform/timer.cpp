#include "timer.h"

#include "form.h"
#include "ui_lock.h"
#include "x11_surfaces.h"

#include <chrono>
#include <condition_variable>
#include <pthread.h>
#include <thread>

namespace kv::platform {

using Clock = std::chrono::steady_clock;

namespace {

// The name of the thread that runs a timer of its own (at most 15 characters); the end-to-end
// harness looks for it.
constexpr char kTickThreadName[] = "kurovane-tick";

} // namespace

// Everything here but the thread itself is read and written under the UI lock.
struct Timer::Thread {
    std::condition_variable_any wake;
    Clock::time_point due;
    bool stop = false;
    std::thread worker;
};

Timer::Timer(int intervalMs, bool enabled, QObject* parent)
    : QObject(parent), intervalMs_(intervalMs)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (enabled_ && onTimer)
            onTimer();
    });
    setEnabled(enabled);
}

Timer::~Timer()
{
    if (!thread_)
        return;
    thread_->stop = true;
    thread_->wake.notify_one();
    withUiLockReleased([this] { thread_->worker.join(); });
}

void Timer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (thread_) {
        if (on)
            thread_->due = Clock::now() + std::chrono::milliseconds(intervalMs_);
        thread_->wake.notify_one();
        return;
    }
    if (on)
        timer_.start();
    else
        timer_.stop();
}

int Timer::remainingTime() const
{
    if (!thread_)
        return timer_.remainingTime();
    if (!enabled_)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(thread_->due - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

bool Timer::runOnThreadOfItsOwn()
{
    if (thread_)
        return true;
    if (!x11::Surfaces::ifOpen() || !holdUiLockFromNow())
        return false;
    timer_.stop();
    thread_ = std::make_unique<Thread>();
    thread_->due = Clock::now() + std::chrono::milliseconds(intervalMs_);
    thread_->worker = std::thread([this] { runThread(); });
    return true;
}

void Timer::runThread()
{
    // Named, so that it can be told apart among the process's threads.
    pthread_setname_np(pthread_self(), kTickThreadName);
    std::unique_lock<TurnLock> held(uiLock());
    Thread& t = *thread_;
    while (!t.stop) {
        if (!enabled_) {
            t.wake.wait(held);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now < t.due) {
            // The lock is given up while it waits; a change of the switch wakes it early.
            t.wake.wait_until(held, t.due);
            continue;
        }
        // As a repeating timer would: the next one is due an interval after this one was,
        // and one that came too late is not made up for.
        t.due += std::chrono::milliseconds(intervalMs_);
        if (t.due <= now)
            t.due = now + std::chrono::milliseconds(intervalMs_);
        if (onTimer)
            onTimer();
        // What the tick left for the UI thread to paint before it next waits would wait for
        // whatever wakes it next: it is painted now.
        Form::paintPendingDamage();
    }
}

} // namespace kv::platform
