// Cursor-follow latency: from an XTest pointer motion to the play field's shape showing the
// cursor sprite at the new place, on Xvfb 1280 x 800. The pointer jumps to random places clear
// of the sprites, after random pauses so the motions fall anywhere between two frame ticks.
// Measured for the game and for the same game with its input notifications off, which is
// redrawn by the 30 ms frame tick alone.
//
//   bench_cursor_latency [moves=300] [seed]
#include "player/sprites.h"
#include "xharness.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kv::e2e;
using Clock = std::chrono::steady_clock;

namespace {

// Xlib has a Region of its own.
using Region = kv::e2e::Region;

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

struct Result {
    std::vector<double> ms; // one latency per move that was shown
    int lost = 0;           // moves never shown within the deadline
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p / 100.0 * v.size())));
    return v[std::min(rank, v.size()) - 1];
}

// Waits for shape changes of the window until one shows `sprite`; returns when it was told of
// that change, or nothing after the deadline.
std::optional<Clock::time_point> waitForSprite(XClient& x, WindowId window, int shapeEvent,
                                               const Region& sprite, Clock::time_point deadline)
{
    Display* dpy = x.display();
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type != shapeEvent + ShapeNotify)
                continue;
            const auto& se = reinterpret_cast<const XShapeEvent&>(event);
            if (se.window != window || se.kind != ShapeBounding)
                continue;
            const auto told = Clock::now();
            if (x.shapeRegion(window).contains(sprite))
                return told;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return std::nullopt;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        ::poll(&fd, 1, static_cast<int>(std::max<long long>(1, left.count())));
    }
}

Result measure(const std::filesystem::path& binary, int moves, unsigned seed)
{
    XvfbServer server({kScreenW, kScreenH, 96});
    XClient x(server.display());
    Display* dpy = x.display();
    GameProcess game(server.display(), binary);
    x.movePointer(60, 700); // away from where the monsters start
    game.start();
    const auto field = waitForGameWindow(x, kPlayField, game.pid(), 15s);
    if (!field) {
        std::fprintf(stderr, "no play field appeared:\n%s\n", game.stderrText().c_str());
        std::exit(1);
    }
    int shapeEvent = 0, shapeError = 0;
    XShapeQueryExtension(dpy, &shapeEvent, &shapeError);
    XShapeSelectInput(dpy, field->id, ShapeNotifyMask);
    XSync(dpy, False);
    std::this_thread::sleep_for(1s); // past the start-up

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pauseMs(0, 60);
    std::uniform_int_distribution<int> across(24, kScreenW - 24);
    std::uniform_int_distribution<int> down(24, kScreenH - 24);
    Result result;
    for (int move = 0; move < moves; ++move) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
        // Only changes after the motion count.
        XSync(dpy, True);
        // Clear of every sprite now drawn, the cursor's last place included, with room for
        // the monsters' next steps, so the new place cannot already be in the shape.
        const Region shape = x.shapeRegion(field->id);
        Point target;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            target = {across(random), down(random)};
            const Rect box{target.x - 20, target.y - 20, 40, 40};
            if (!shape.intersects(Region(box)))
                break;
        }
        const Region sprite = cursorShapeAt(target);
        const auto t0 = Clock::now();
        XTestFakeMotionEvent(dpy, DefaultScreen(dpy), target.x, target.y, CurrentTime);
        XFlush(dpy);
        const auto shown = waitForSprite(x, field->id, shapeEvent, sprite, t0 + 2s);
        if (shown)
            result.ms.push_back(std::chrono::duration<double, std::milli>(*shown - t0).count());
        else
            ++result.lost;
    }
    if (!game.running())
        std::fprintf(stderr, "the game ended during the run:\n%s\n", game.stderrText().c_str());
    return result;
}

void report(const char* label, const Result& r)
{
    std::printf("  %-24s p50 %6.2f ms   p99 %6.2f ms   max %6.2f ms   (%zu moves", label,
                percentile(r.ms, 50), percentile(r.ms, 99), percentile(r.ms, 100), r.ms.size());
    if (r.lost > 0)
        std::printf(", %d never shown", r.lost);
    std::printf(")\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int moves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                   : std::random_device{}();
    const Result on = measure(defaultGameBinary(), moves, seed);
    const Result off = measure(KUROVANE_TICK_ONLY_BINARY, moves, seed);
    std::printf("cursor-follow latency, XTest motion to the sprite in the play field's shape, "
                "1280x800, seed %u:\n",
                seed);
    report("input notifications", on);
    report("frame tick alone", off);
    const double onP50 = percentile(on.ms, 50), onP99 = percentile(on.ms, 99);
    const double offP50 = percentile(off.ms, 50);
    std::printf("  p50 ratio %.3f of the tick alone\n", offP50 > 0 ? onP50 / offP50 : 0.0);
    const bool met = on.lost == 0 && onP50 <= 3.0 && onP99 <= 10.0 && onP50 <= 0.2 * offP50;
    std::printf("  goal p50 <= 3 ms, p99 <= 10 ms, p50 <= 0.2 x the tick alone: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
