#pragma once
// A form's timer control: an interval and an Enabled switch. Switching it off stops it;
// switching it on starts a full new interval.

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace kv::platform {

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(int intervalMs, bool enabled = false, QObject* parent = nullptr);
    ~Timer() override;

    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);
    int Interval() const { return intervalMs_; }
    // Milliseconds left of the running interval; -1 while disabled.
    int remainingTime() const;

    // The Timer event.
    std::function<void()> onTimer;

    // From now on the Timer event runs on a thread of its own, under the UI lock (ui_lock.h),
    // at the same moments it would have run on the UI thread. Only where the game's windows
    // are drawn through the X connection of their own, which the event may use from any
    // thread; false (and nothing changes) elsewhere. Called on the UI thread.
    bool runOnThreadOfItsOwn();

private:
    struct Thread;
    void runThread();
    QTimer timer_;
    int intervalMs_ = 0;
    bool enabled_ = false;
    std::unique_ptr<Thread> thread_;
};

} // namespace kv::platform
