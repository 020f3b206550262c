// Frames of the 30 ms frame tick, counted at the X server: the Linux game and the Windows game
// under Wine on Xvfb 1280 x 800, the pointer held still far from the monsters. Each shape the
// play field takes is matched to the tick of the first round whose monsters it shows (the
// reference generator of the end-to-end tests), so that the figures are ticks, not guesses:
// ticks per second from the first tick seen to the last, the mean time from one tick to the
// next, and the share of ticks whose shape the server was sent (a tick in which no monster
// crossed a pixel sends nothing new). Wine's figures say how the program keeps its 30 ms, not
// what its frames cost on Windows.
//
//   bench_tick_frames [seconds=20] [runs=3]
#include "harness/shape_recorder.h"
#include "player/first_round.h"
#include "xharness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kv::e2e;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;
constexpr Point kPointer{1200, 60}; // far from where the monsters roam, and from the panel

struct Run {
    int firstTick = -1;
    int lastTick = -1;
    int shapesMatched = 0;
    int shapesUnmatched = 0;
    double seconds = 0; // from the first matched shape to the last
};

Run measure(GameBuild build, int seconds)
{
    XvfbServer server(XvfbOptions(kScreenW, kScreenH, 96));
    XClient x(server.display());
    ShapeRecorder recorder(server.display());
    const std::unique_ptr<GameRun> game = gameRunOf(build, server.display());
    x.movePointer(kPointer.x, kPointer.y);
    game->start();
    Run run;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds + 30);
    FirstRound model(kScreenW, kScreenH);
    std::size_t followed = 0;
    int next = 0;
    std::optional<Clock::time_point> firstAt, lastAt;
    while (Clock::now() < deadline && game->running()) {
        recorder.pump(100ms);
        const auto frames = recorder.framesFromTheFirstShape(std::string(kPlayField));
        for (; followed < frames.size(); ++followed) {
            std::optional<int> tick;
            for (int k = next; k < next + 3000 && !tick; ++k)
                if (model.frame(k, kPointer) == frames[followed].region)
                    tick = k;
            if (!tick) {
                ++run.shapesUnmatched;
                continue;
            }
            next = *tick;
            ++run.shapesMatched;
            // The start-up frame comes before the first tick; the count starts at tick 1.
            if (*tick < 1)
                continue;
            if (run.firstTick < 0) {
                run.firstTick = *tick;
                firstAt = frames[followed].at;
            }
            run.lastTick = *tick;
            lastAt = frames[followed].at;
        }
        if (firstAt && lastAt && *lastAt - *firstAt >= std::chrono::seconds(seconds))
            break;
    }
    if (firstAt && lastAt)
        run.seconds = std::chrono::duration<double>(*lastAt - *firstAt).count();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!windowsBuild())
        std::printf("(the Windows build is left out: %s)\n", windowsBuildMissing().c_str());
    std::printf("%-8s %4s %8s %9s %12s %10s %10s\n", "build", "run", "ticks", "ticks/s",
                "ms per tick", "shapes/s", "unmatched");
    for (const GameBuild build : {GameBuild::Linux, GameBuild::Windows}) {
        if (build == GameBuild::Windows && !windowsBuild())
            continue;
        const char* name = build == GameBuild::Linux ? "Linux" : "Wine";
        std::vector<double> rates;
        for (int i = 0; i < runs; ++i) {
            const Run r = measure(build, seconds);
            const int ticks = r.lastTick - r.firstTick;
            if (ticks <= 0 || r.seconds <= 0) {
                std::printf("%-8s %4d  no ticks seen (%d shapes matched, %d not)\n", name, i + 1,
                            r.shapesMatched, r.shapesUnmatched);
                continue;
            }
            const double rate = ticks / r.seconds;
            rates.push_back(rate);
            std::printf("%-8s %4d %8d %9.2f %12.2f %10.2f %10d\n", name, i + 1, ticks, rate,
                        1000.0 / rate, r.shapesMatched / r.seconds, r.shapesUnmatched);
        }
        if (!rates.empty()) {
            std::sort(rates.begin(), rates.end());
            std::printf("%-8s median %.2f ticks/s (%.2f ms per tick; 30 ms and the tick's own "
                        "work at most 33.3/s)\n",
                        name, rates[rates.size() / 2], 1000.0 / rates[rates.size() / 2]);
        }
    }
    return 0;
}
