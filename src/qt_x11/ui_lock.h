#pragma once
// The game's state belongs to the UI thread, with one exception: the frame tick may run on a
// thread of its own (timer.h), which spares the process a pass of the whole event loop for
// every frame. The two take turns through one lock. The UI thread holds it whenever it is not
// waiting for events and gives it up only while it waits, so a tick runs only where the event
// loop could have run a timer of its own, never in the middle of a handler.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace kv::platform {

// Whether the caller is the Qt application's UI thread (ui_thread.h asks through the window
// system).
bool isQtUiThread();

// A lock taken in the order it was asked for. A plain mutex would let the UI thread, busy with
// a flood of events, take it back after each of them before the waiting tick could: the tick
// would not come until the flood ended, where the event loop ran its timers between events.
class TurnLock {
public:
    void lock();
    void unlock();

private:
    std::mutex m_;
    std::condition_variable turn_;
    unsigned long next_ = 0;    // the number the next caller draws
    unsigned long serving_ = 0; // the number whose turn it is
};

// Makes the UI thread hold the lock from now on, but while it waits for events. False where
// the event loop offers no place to give it up (then every tick stays on the UI thread).
// Called on the UI thread.
bool holdUiLockFromNow();
TurnLock& uiLock();

// Runs fn with the lock given up for a moment: the UI thread waiting for the tick's thread
// to end. A caller that does not hold the lock runs fn as it is.
void withUiLockReleased(const std::function<void()>& fn);

// Runs fn on the Qt UI thread: at once when called there, otherwise as soon as the UI thread
// next takes its turn.
void runOnQtUiThread(std::function<void()> fn);

} // namespace kv::platform
