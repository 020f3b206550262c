// Start-up time and memory of the game: from the start of the process to the first shaped
// frame of the play field, and the resident memory after some seconds of play, at 1280 x 800
// and at 3840 x 2160. No window may keep a full-screen bitmap, so the two figures of memory
// should differ by little.
#include "harness/shape_recorder.h"
#include "xharness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kv::e2e;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double firstFrameMs = 0;
    long rssStartKb = 0;
    long rssPlayKb = 0;
};

Run measure(int width, int height, int playSeconds)
{
    XvfbOptions o;
    o.width = width;
    o.height = height;
    o.dpi = 96;
    XvfbServer server(o);
    ShapeRecorder recorder(server.display());
    GameProcess game(server.display());
    const auto t0 = Clock::now();
    game.start();
    Run run;
    while (Clock::now() - t0 < 20s) {
        recorder.pump(1ms);
        const auto frames = recorder.frames(std::string(kPlayField));
        if (!frames.empty() && !frames.front().region.empty()) {
            run.firstFrameMs =
                std::chrono::duration<double, std::milli>(frames.front().at - t0).count();
            break;
        }
    }
    std::this_thread::sleep_for(1s);
    run.rssStartKb = game.rssKb().value_or(0);
    // Move the pointer about so that the cursor sprite and the monsters cover the screen.
    XClient x(server.display());
    const auto end = Clock::now() + std::chrono::seconds(playSeconds);
    int step = 0;
    while (Clock::now() < end) {
        x.movePointer((step * 97) % width, (step * 61) % height);
        ++step;
        std::this_thread::sleep_for(20ms);
    }
    run.rssPlayKb = game.rssKb().value_or(0);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int playSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    std::printf("%-10s %8s %14s %12s %12s\n", "screen", "run", "first frame ms", "RSS start kB",
                "RSS play kB");
    double small = 0, large = 0;
    for (auto [w, h] : {std::pair{1280, 800}, std::pair{3840, 2160}}) {
        std::vector<double> frames;
        long lastPlay = 0;
        for (int i = 0; i < repeats; ++i) {
            const Run r = measure(w, h, playSeconds);
            frames.push_back(r.firstFrameMs);
            lastPlay = r.rssPlayKb;
            std::printf("%4dx%-5d %8d %14.1f %12ld %12ld\n", w, h, i + 1, r.firstFrameMs,
                        r.rssStartKb, r.rssPlayKb);
        }
        std::sort(frames.begin(), frames.end());
        std::printf("%4dx%-5d median first frame %.1f ms\n", w, h, frames[frames.size() / 2]);
        (w == 1280 ? small : large) = static_cast<double>(lastPlay);
    }
    if (small > 0)
        std::printf("RSS ratio 3840x2160 / 1280x800 after play: %.3f (goal <= 1.15)\n",
                    large / small);
    return 0;
}
