/*
 * Runs work on one UI thread through a hidden window. Posted functions wait in a locked queue and
 * timer ticks arrive as messages; hiddenProc handles both once the thread's message loop
 * dispatches them. The queue and the cached screen metrics live outside the window system object,
 * so the window procedure reaches them without it. The first call to win32WindowSystem or
 * hiddenWindow builds that object, and the calling thread becomes the UI thread.
 */
#include "platform/dinput.h"
#include "platform/window_system.h"

#include "win32_window_system.h"

#include "win32_dinput.h"
#include "win32_gdi.h"
#include "win32_services.h"
#include "win32_timer.h"
#include "win32_window.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kv::platform::win32 {

namespace {

constexpr wchar_t kHiddenClass[] = L"KurovaneHidden";

struct Posted {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    bool messageSent = false; // a kRunPosted is on its way
};

Posted& posted()
{
    static Posted p;
    return p;
}

// Takes the whole queue under the lock but runs it unlocked, so a call may itself post without
// deadlocking. What it posts goes into the emptied queue and, with the flag cleared, sends a
// message of its own.
void runPosted()
{
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(posted().mutex);
        batch.swap(posted().calls);
        posted().messageSent = false;
    }
    for (auto& call : batch)
        call();
}

// Empty until the first read and again after screenChanged. No lock guards it, so it belongs to
// the UI thread.
std::optional<ScreenMetrics>& screenCache()
{
    static std::optional<ScreenMetrics> cached;
    return cached;
}

LRESULT CALLBACK hiddenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kRunPosted:
        runPosted();
        return 0;
    case kTimerTick:
        deliverTick(static_cast<unsigned>(wParam));
        return 0;
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
    case WM_DPICHANGED:
        // Only drops the cached metrics; the message still goes on to DefWindowProcW.
        screenChanged();
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Win32WindowSystem final : public WindowSystem {
public:
    Win32WindowSystem() : uiThread_(GetCurrentThreadId())
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = hiddenProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHiddenClass;
        RegisterClassExW(&wc);
        // Top-level though never shown here: a message-only window would miss broadcasts such as
        // WM_DISPLAYCHANGE.
        hidden_ = CreateWindowExW(WS_EX_TOOLWINDOW, kHiddenClass, L"Kurovane", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    }

    std::unique_ptr<NativeWindow> createWindow(Form& form) override
    {
        return std::make_unique<Win32Window>(form);
    }
    std::unique_ptr<TimerEngine> createTimer(Timer& timer) override
    {
        return std::make_unique<Win32TimerEngine>(timer);
    }
    Services& services() override { return services_; }
    bool onUiThread() override { return GetCurrentThreadId() == uiThread_; }
    void runOnUiThread(std::function<void()> fn) override
    {
        // On the UI thread fn runs at once, ahead of calls still queued; from another thread this
        // returns without waiting for it.
        if (onUiThread())
            fn();
        else
            postToUiThread(std::move(fn));
    }
    void postToUiThread(std::function<void()> fn) override
    {
        bool send = false;
        {
            const std::lock_guard lock(posted().mutex);
            posted().calls.push_back(std::move(fn));
            // One message serves a whole batch: of three calls posted before the loop gets to run,
            // the first sends it and the other two only join the queue.
            send = !posted().messageSent;
            posted().messageSent = true;
        }
        if (send)
            PostMessageW(hidden_, kRunPosted, 0, 0);
    }
    ScreenMetrics readScreen() override
    {
        std::optional<ScreenMetrics>& cached = screenCache();
        if (!cached)
            cached = readScreenNow();
        return *cached;
    }
    int captionPixelSize(const ControlFont& font) override { return captionPixelSizeWithGdi(font); }
    std::optional<int> captionDrop(const ControlFont& font,
                                   std::initializer_list<CaptionBox> boxes) override
    {
        return captionDropWithGdi(font, boxes);
    }
    Colour systemColour(SystemColour which) override
    {
        const DWORD c =
            GetSysColor(which == SystemColour::CaptionText ? COLOR_CAPTIONTEXT : COLOR_WINDOWTEXT);
        return {GetRValue(c), GetGValue(c), GetBValue(c)};
    }
    std::shared_ptr<dinput::DirectX8> makeDirectX8(const dinput::Options& options) override
    {
        return makeDirectInput8(options);
    }

    HWND hidden() const { return hidden_; }

private:
    DWORD uiThread_;
    HWND hidden_ = nullptr;
    Win32Services services_;
};

Win32WindowSystem& instance()
{
    static Win32WindowSystem system;
    return system;
}

} // namespace

WindowSystem& win32WindowSystem()
{
    return instance();
}

HWND hiddenWindow()
{
    return instance().hidden();
}

void screenChanged()
{
    screenCache().reset();
}

ScreenMetrics readScreenNow()
{
    ScreenMetrics m;
    HDC dc = GetDC(nullptr);
    // Without a screen DC, 96 stands in, the Windows default DPI. The vertical DPI serves both
    // axes below.
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        ReleaseDC(nullptr, dc);
    m.size = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT work{};
    // A work area from 40 to 1080 gives 1040; if the query fails, the full screen height is used.
    m.availableHeight = SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)
                            ? static_cast<int>(work.bottom - work.top)
                            : m.size.height;
    m.twipsPerPixelX = m.twipsPerPixelY = twipsPerPixelForDpi(dpi);
    return m;
}

} // namespace kv::platform::win32
