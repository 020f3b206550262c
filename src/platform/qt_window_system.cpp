/*
 * Forwards timer, desktop-service and UI-thread requests to the Qt-side code through one shared
 * object.
 */
#include "qt_window_system.h"

#include "desktop_services.h"
#include "qt_timer.h"
#include "ui_lock.h"

namespace kv::platform {

namespace {

class QtWindowSystem final : public WindowSystem {
public:
    std::unique_ptr<TimerEngine> createTimer(Timer& timer) override
    {
        return std::make_unique<QtTimerEngine>(timer);
    }
    Services& services() override { return desktop_; }
    // Without the qualifier the name would find this member and recurse endlessly.
    bool onUiThread() override { return platform::onUiThread(); }
    void runOnUiThread(std::function<void()> fn) override
    {
        platform::runOnUiThread(std::move(fn));
    }

private:
    DesktopServices desktop_;
};

} // namespace

WindowSystem& qtWindowSystem()
{
    // Initialised once even when threads race here; destroyed during static destruction at exit.
    static QtWindowSystem system;
    return system;
}

} // namespace kv::platform
