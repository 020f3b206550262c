#include "qt_timer.h"

#include "form_window.h"
#include "platform/timer.h"
#include "ui_lock.h"
#include "x11_surfaces.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <optional>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace kv::platform {

using Clock = std::chrono::steady_clock;

namespace {

// The name of the thread that runs a timer of its own (at most 15 characters); the end-to-end
// harness looks for it.
constexpr char kTickThreadName[] = "kurovane-tick";

} // namespace

// Everything here but the thread itself and the count of changes is read and written under
// the UI lock.
struct QtTimerEngine::Thread {
    Clock::time_point due;
    bool stop = false;
    std::thread worker;

    // The worker sleeps on the count of changes, until it changes or until a deadline. A
    // condition variable would do the same with one more system call a frame: the mutex it
    // takes back after a wait is marked as wanted by others, so its release wakes nobody
    // through the kernel.
    std::atomic<std::uint32_t> changes{0};
    bool sleeping = false;

    // Called with the UI lock held, after a change the worker must see. The worker's own
    // changes (a tick turns its timer off and on again) need no call to the kernel.
    void wake()
    {
        changes.fetch_add(1);
        if (sleeping)
            syscall(SYS_futex, &changes, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // Gives up the lock until wake() is called or, with a deadline, until it passes. A change
    // made between the count's reading and the sleep ends the sleep at once. The deadline is
    // a copy, as the UI thread may change the due time once the lock is given up.
    void sleep(std::unique_lock<TurnLock>& held, std::optional<Clock::time_point> until)
    {
        const std::uint32_t seen = changes.load();
        sleeping = true;
        held.unlock();
        timespec at{};
        if (until) {
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch())
                    .count();
            at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        // The steady clock is the monotonic one, which an absolute wait of this kind counts in.
        static_assert(std::is_same_v<Clock, std::chrono::steady_clock>);
        syscall(SYS_futex, &changes, FUTEX_WAIT_BITSET_PRIVATE, seen, until ? &at : nullptr,
                nullptr, FUTEX_BITSET_MATCH_ANY);
        held.lock();
        sleeping = false;
    }
};

QtTimerEngine::QtTimerEngine(Timer& timer) : timer_(timer), intervalMs_(timer.Interval())
{
    qtimer_.setTimerType(Qt::PreciseTimer);
    qtimer_.setInterval(intervalMs_);
    QObject::connect(&qtimer_, &QTimer::timeout, &qtimer_, [this] { timer_.tick(); });
}

QtTimerEngine::~QtTimerEngine()
{
    if (!thread_)
        return;
    thread_->stop = true;
    thread_->wake();
    withUiLockReleased([this] { thread_->worker.join(); });
}

void QtTimerEngine::setEnabled(bool on)
{
    enabled_ = on;
    if (thread_) {
        if (on)
            thread_->due = Clock::now() + std::chrono::milliseconds(intervalMs_);
        thread_->wake();
        return;
    }
    if (on)
        qtimer_.start();
    else
        qtimer_.stop();
}

int QtTimerEngine::remainingTime() const
{
    if (!thread_)
        return qtimer_.remainingTime();
    if (!enabled_)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(thread_->due - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

bool QtTimerEngine::runOnThreadOfItsOwn()
{
    if (thread_)
        return true;
    if (!x11::Surfaces::ifOpen() || !holdUiLockFromNow())
        return false;
    qtimer_.stop();
    thread_ = std::make_unique<Thread>();
    thread_->due = Clock::now() + std::chrono::milliseconds(intervalMs_);
    thread_->worker = std::thread([this] { runThread(); });
    return true;
}

void QtTimerEngine::runThread()
{
    // Named, so that it can be told apart among the process's threads.
    pthread_setname_np(pthread_self(), kTickThreadName);
    std::unique_lock<TurnLock> held(uiLock());
    Thread& t = *thread_;
    while (!t.stop) {
        if (!enabled_) {
            t.sleep(held, std::nullopt);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now < t.due) {
            // The lock is given up while it waits; a change of the switch wakes it early.
            t.sleep(held, t.due);
            continue;
        }
        // As a repeating timer would: the next one is due an interval after this one was,
        // and one that came too late is not made up for.
        t.due += std::chrono::milliseconds(intervalMs_);
        if (t.due <= now)
            t.due = now + std::chrono::milliseconds(intervalMs_);
        timer_.tick();
        // What the tick left for the UI thread to paint before it next waits would wait for
        // whatever wakes it next: it is painted now.
        FormWindow::paintPendingDamage();
    }
}

} // namespace kv::platform
