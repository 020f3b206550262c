#include "platform/app.h"
#include "platform/application.h"
#include "platform/window_system.h"

#include "win32_api.h"
#include "win32_services.h"
#include "win32_window.h"
#include "win32_window_system.h"

#include <timeapi.h>

#include <cstdlib>
#include <memory>

namespace kv::platform {

namespace {

// One game per session: the first owns the mutex, which the system lets go of when its owner
// ends, however it ends.
constexpr wchar_t kRunningMutex[] = L"Local\\Kurovane.Running";

} // namespace

struct Application::Impl {
    HANDLE running = nullptr;
    bool finerTimer = false;
};

Application::Application(int argc, char* argv[]) : impl_(std::make_unique<Impl>())
{
    answerCommandLine(argc, argv);
    impl_->running = CreateMutexW(nullptr, TRUE, kRunningMutex);
    if (!impl_->running || GetLastError() == ERROR_ALREADY_EXISTS) {
        MessageBoxW(nullptr, L"Kurovane is already running.", L"Kurovane",
                    MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
        ExitProcess(1);
    }
    // Sleeps and waits to the millisecond, for the frame's 30 ms and the seal's waits.
    impl_->finerTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    installWindowSystem(&win32::win32WindowSystem());
    settleProfile();
}

Application::~Application()
{
    win32::showSystemCursor();
    if (impl_->finerTimer)
        timeEndPeriod(1);
    if (impl_->running)
        CloseHandle(impl_->running);
}

int Application::exec()
{
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(msg.wParam);
        if (got < 0)
            return 1;
        win32::dispatch(msg);
    }
}

} // namespace kv::platform
