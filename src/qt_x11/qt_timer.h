#pragma once
// The ticking of a form timer on Qt: a precise QTimer on the UI thread, or, once asked, a thread
// of its own that ticks at the same moments under the UI lock (ui_lock.h).

#include "platform/window_system.h"

#include <QTimer>

#include <memory>

namespace kv::platform {

class QtTimerEngine final : public TimerEngine {
public:
    explicit QtTimerEngine(Timer& timer);
    ~QtTimerEngine() override;

    void setEnabled(bool on) override;
    int remainingTime() const override;
    bool runOnThreadOfItsOwn() override;

private:
    struct Thread;
    void runThread();

    Timer& timer_;
    int intervalMs_ = 0;
    bool enabled_ = false;
    QTimer qtimer_;
    std::unique_ptr<Thread> thread_;
};

} // namespace kv::platform
