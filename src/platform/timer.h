#pragma once
// A form's timer control: an interval and an Enabled switch. Switching it off stops it;
// switching it on starts a full new interval.

#include <QObject>
#include <QTimer>

#include <functional>

namespace kv::platform {

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(int intervalMs, bool enabled = false, QObject* parent = nullptr);

    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);
    int Interval() const { return timer_.interval(); }
    // Milliseconds left of the running interval; -1 while disabled.
    int remainingTime() const { return timer_.remainingTime(); }

    // The Timer event.
    std::function<void()> onTimer;

private:
    QTimer timer_;
    bool enabled_ = false;
};

} // namespace kv::platform
