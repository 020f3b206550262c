// The least a frame tick of the Windows build costs on the system it runs on: a program that
// does the tick's window work and nothing else, timed the way the game is. A clock thread waits
// the 30 ms interval and posts the tick to the UI thread, which does the work and starts the
// next interval, as the game's frame tick does (its timer is off while the tick runs). The
// work, in steps that each add one of the game's calls:
//
//   empty     the tick alone: the clock's wake-up and the posted message
//   region    + SetWindowRgn of a full-screen topmost popup to six sprites' rectangles
//   raise     + SetWindowPos to the top of the topmost band
//   paint     + the moved sprites invalidated, and painted with AlphaBlend in WM_PAINT
//
// Under Wine the figures are Wine's: how far above 30 ms its own calls put a tick, to hold
// beside the game's figure of bench_tick_frames. They say nothing of Windows itself.
//
//   bench_tick_floor.exe [ticks=300]
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr UINT kTick = WM_APP + 1;
constexpr auto kInterval = std::chrono::milliseconds(30);
constexpr int kSprites = 6;
constexpr int kSpriteW = 13;
constexpr int kSpriteH = 14;
constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

enum class Work { Empty, Region, Raise, Paint };
constexpr const char* kWorkNames[] = {"empty", "region", "raise", "paint"};

// The clock thread's one timer: armed by the UI thread, fired once by the clock.
class Clockwork {
public:
    explicit Clockwork(HWND target) : target_(target), thread_([this] { run(); }) {}
    ~Clockwork()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void arm()
    {
        {
            const std::lock_guard lock(mutex_);
            due_ = Clock::now() + kInterval;
            armed_ = true;
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!armed_) {
                wake_.wait(lock, [&] { return stopping_ || armed_; });
                continue;
            }
            if (wake_.wait_until(lock, due_, [&] { return stopping_; }))
                break;
            if (Clock::now() >= due_) {
                armed_ = false;
                PostMessageW(target_, kTick, 0, 0);
            }
        }
    }

    HWND target_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point due_{};
    bool armed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

struct Run {
    Work work = Work::Empty;
    int ticks = 300;
    int done = 0;
    Clock::time_point firstAt{};
    Ms workTime{0};
    Clockwork* clock = nullptr;
    HDC sprite = nullptr; // a memory DC holding one premultiplied sprite
};

Run* current = nullptr;

RECT spriteRect(int tick, int i)
{
    const int x = 100 + i * 150 + tick % 50;
    const int y = 100 + i * 40;
    return {x, y, x + kSpriteW, y + kSpriteH};
}

void tick(HWND hwnd, Run& run)
{
    const auto started = Clock::now();
    if (run.work >= Work::Region) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        for (int i = 0; i < kSprites; ++i) {
            const RECT r = spriteRect(run.done, i);
            HRGN one = CreateRectRgnIndirect(&r);
            CombineRgn(region, region, one, RGN_OR);
            DeleteObject(one);
        }
        SetWindowRgn(hwnd, region, FALSE); // the system owns it from here
    }
    if (run.work >= Work::Raise)
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (run.work >= Work::Paint) {
        for (int i = 0; i < kSprites; ++i) {
            RECT moved = spriteRect(run.done, i);
            moved.left -= 1; // where it stood one tick before
            InvalidateRect(hwnd, &moved, FALSE);
        }
        UpdateWindow(hwnd);
    }
    run.workTime += Clock::now() - started;
    if (run.done++ == 0)
        run.firstAt = Clock::now();
    if (run.done > run.ticks) {
        PostQuitMessage(0);
        return;
    }
    run.clock->arm();
}

void paint(HWND hwnd, Run& run)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    for (int i = 0; i < kSprites; ++i) {
        const RECT r = spriteRect(run.done, i);
        AlphaBlend(dc, r.left, r.top, kSpriteW, kSpriteH, run.sprite, 0, 0, kSpriteW, kSpriteH,
                   blend);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kTick && current) {
        tick(hwnd, *current);
        return 0;
    }
    if (msg == WM_PAINT && current && current->sprite) {
        paint(hwnd, *current);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HDC makeSprite(HDC like)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kSpriteW;
    info.bmiHeader.biHeight = -kSpriteH;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto* pixels = static_cast<unsigned*>(bits);
    for (int i = 0; i < kSpriteW * kSpriteH; ++i)
        pixels[i] = 0xffff0000u; // opaque red
    HDC dc = CreateCompatibleDC(like);
    SelectObject(dc, bitmap);
    return dc;
}

// One run of `ticks` ticks doing `work`; false when a window could not be made.
bool measure(Work work, int ticks)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                L"KurovaneTickFloor", L"tick floor", WS_POPUP, 0, 0, kScreenW,
                                kScreenH, nullptr, nullptr, instance, nullptr);
    if (!hwnd)
        return false;
    Run run;
    run.work = work;
    run.ticks = ticks;
    HDC screen = GetDC(hwnd);
    run.sprite = makeSprite(screen);
    ReleaseDC(hwnd, screen);
    if (work >= Work::Region)
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    current = &run;
    {
        Clockwork clock(hwnd);
        run.clock = &clock;
        clock.arm();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        run.clock = nullptr;
    }
    current = nullptr;
    const Ms elapsed = Clock::now() - run.firstAt;
    std::printf("%-8s %6d %12.2f %12.2f\n", kWorkNames[static_cast<int>(work)], ticks,
                elapsed.count() / ticks, run.workTime.count() / (ticks + 1));
    std::fflush(stdout);
    DestroyWindow(hwnd);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int asked = argc > 1 ? std::atoi(argv[1]) : 300;
    const int ticks = asked < 10 ? 10 : asked;
    // As the game asks, for a clock that keeps to the millisecond.
    timeBeginPeriod(1);
    WNDCLASSW cls{};
    cls.lpfnWndProc = windowProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KurovaneTickFloor";
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (!RegisterClassW(&cls))
        return 1;
    std::printf("%-8s %6s %12s %12s\n", "work", "ticks", "ms per tick", "ms of work");
    for (const Work work : {Work::Empty, Work::Region, Work::Raise, Work::Paint})
        if (!measure(work, ticks))
            return 1;
    timeEndPeriod(1);
    return 0;
}
