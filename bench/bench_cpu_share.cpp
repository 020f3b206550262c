// CPU cost of a round beside the reference: the game and xpenguins with six sprites at the same
// frame rate (-m 30 -n 6 -q), each on its own Xvfb 1280 x 800, both running at the same moment.
// For each of three runs of some seconds of round 1 it takes the scheduler time of every thread
// of each client and of each X server, and the wake-ups of each client (voluntary context
// switches of all its threads); it prints every run, the medians and the ratios to the
// reference. Beside them, each on a server of its own too, run the two forms of
// bench_frame_floor, the least a program spends on this frame's X work: with a Qt application
// and a countdown label on its UI thread, as the game has, and without Qt. Then it opens the
// game's popup menu and measures the game alone while it waits.
//
//   bench_cpu_share [seconds per run, default 15] [runs, default 3]
#include "player/game_driver.h"
#include "xharness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kv::e2e;
using Clock = std::chrono::steady_clock;

namespace {

// The time a process has spent on a processor, every thread of it, in nanoseconds, and how
// often its threads went to sleep of their own accord. The scheduler counts the time exactly;
// the clock ticks of /proc/<pid>/stat come a hundred a second, too coarse for a process that
// takes a few tenths of a percent of a core.
struct Usage {
    long long runNs = 0;
    long long wakeUps = 0;
};

std::optional<Usage> usageOf(pid_t pid)
{
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    Usage u;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream sched(task.path() / "schedstat");
        long long onCpu = 0;
        if (sched >> onCpu) {
            u.runNs += onCpu;
            any = true;
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                u.wakeUps += std::stoll(line.substr(line.find(':') + 1));
    }
    return any ? std::optional<Usage>(u) : std::nullopt;
}

struct Sample {
    double client = 0;  // share of one core
    double server = 0;  // share of one core
    double wakeUps = 0; // of the client, per second
};

// Measures several processes over the same seconds.
std::vector<Sample> sampleTogether(const std::vector<std::pair<pid_t, pid_t>>& clientAndServer,
                                   int seconds)
{
    std::vector<Usage> c0, s0;
    for (const auto& [c, s] : clientAndServer) {
        c0.push_back(usageOf(c).value_or(Usage{}));
        s0.push_back(usageOf(s).value_or(Usage{}));
    }
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<Sample> out;
    for (std::size_t i = 0; i < clientAndServer.size(); ++i) {
        const Usage c1 = usageOf(clientAndServer[i].first).value_or(Usage{});
        const Usage s1 = usageOf(clientAndServer[i].second).value_or(Usage{});
        out.push_back({(c1.runNs - c0[i].runNs) / 1e9 / wall, (s1.runNs - s0[i].runNs) / 1e9 / wall,
                       (c1.wakeUps - c0[i].wakeUps) / wall});
    }
    return out;
}

XvfbOptions screen()
{
    XvfbOptions o;
    o.width = 1280;
    o.height = 800;
    o.dpi = 96;
    return o;
}

// The reference program from its fixed place (never $PATH), on the other server.
ProgramLaunch referenceLaunch(const XvfbServer& server)
{
    ProgramLaunch l;
    l.path = systemProgram("xpenguins", "xpenguins");
    l.argv = {"xpenguins", "-d", server.display(), "-m", "30", "-n", "6", "-q"};
    l.env = {std::string("PATH=") + kSystemPath, "LANG=C.UTF-8",
             "HOME=" + server.workDir().string(), "DISPLAY=" + server.display()};
    l.log = server.workDir() / "xpenguins.log";
    return l;
}

// The floor program, with or without its Qt application, on a server of its own.
ProgramLaunch floorLaunch(const XvfbServer& server, bool withQt)
{
    ProgramLaunch l;
    l.path = KUROVANE_FRAME_FLOOR_BINARY;
    l.argv = {"bench_frame_floor"};
    if (!withQt)
        l.argv.push_back("--no-qt");
    l.env = {std::string("PATH=") + kSystemPath, "LANG=C.UTF-8", "QT_QPA_PLATFORM=xcb",
             "HOME=" + server.workDir().string(), "DISPLAY=" + server.display()};
    l.log = server.workDir() / "frame_floor.log";
    return l;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    std::vector<Sample> games, references, floors, bareFloors;
    for (int run = 0; run < runs; ++run) {
        XvfbServer gameServer(screen()), refServer(screen()), floorServer(screen()),
            bareFloorServer(screen());
        XClient x(gameServer.display());
        GameProcess game(gameServer.display());
        // The pointer rests where no monster comes at first, as a player's hand off the mouse.
        x.movePointer(1200, 760);
        game.start();
        if (!waitForGameWindow(x, kPlayField, game.pid(), 15s)) {
            std::fprintf(stderr, "the game did not start:\n%s", game.stderrText().c_str());
            return 1;
        }
        std::optional<Program> reference, floor, bareFloor;
        try {
            reference.emplace(referenceLaunch(refServer));
            floor.emplace(floorLaunch(floorServer, true));
            bareFloor.emplace(floorLaunch(bareFloorServer, false));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the reference or the floor could not be started: %s\n", e.what());
            return 1;
        }
        std::this_thread::sleep_for(1s);
        const auto s = sampleTogether({{game.pid(), gameServer.pid()},
                                       {reference->pid(), refServer.pid()},
                                       {floor->pid(), floorServer.pid()},
                                       {bareFloor->pid(), bareFloorServer.pid()}},
                                      seconds);
        games.push_back(s[0]);
        references.push_back(s[1]);
        floors.push_back(s[2]);
        bareFloors.push_back(s[3]);
        std::printf("run %d: kurovane client %5.2f%% server %5.2f%% %5.1f wake-ups/s | "
                    "xpenguins client %5.2f%% server %5.2f%% %5.1f wake-ups/s | "
                    "floor client %5.2f%%, without Qt %5.2f%%\n",
                    run + 1, 100 * s[0].client, 100 * s[0].server, s[0].wakeUps, 100 * s[1].client,
                    100 * s[1].server, s[1].wakeUps, 100 * s[2].client, 100 * s[3].client);
        std::fflush(stdout);

        if (run + 1 == runs) {
            // The game paused under its menu: a right click on the cursor sprite.
            if (!GameDriver(x, game).openMenu({1000, 700})) {
                std::fprintf(stderr, "the menu did not open\n");
                return 1;
            }
            std::this_thread::sleep_for(1s);
            const auto paused = sampleTogether({{game.pid(), gameServer.pid()}}, seconds);
            std::printf("menu open: kurovane client %6.3f%% server %6.3f%% %5.1f wake-ups/s\n",
                        100 * paused[0].client, 100 * paused[0].server, paused[0].wakeUps);
        }
    }

    auto pick = [](const std::vector<Sample>& v, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& s : v)
            values.push_back(s.*field);
        return median(values);
    };
    const double gc = pick(games, &Sample::client), gs = pick(games, &Sample::server),
                 gw = pick(games, &Sample::wakeUps);
    const double rc = pick(references, &Sample::client), rs = pick(references, &Sample::server),
                 rw = pick(references, &Sample::wakeUps);
    std::printf("median of %d runs of %d s, side by side, 1280x800:\n", runs, seconds);
    std::printf("  kurovane   client %5.2f%%   X server %5.2f%%   %5.1f wake-ups/s\n", 100 * gc,
                100 * gs, gw);
    std::printf(
        "  xpenguins  client %5.2f%%   X server %5.2f%%   %5.1f wake-ups/s   (-m 30 -n 6 -q)\n",
        100 * rc, 100 * rs, rw);
    std::printf("  ratio      client %5.2fx   X server %5.2fx\n", rc > 0 ? gc / rc : 0,
                rs > 0 ? gs / rs : 0);
    const double fc = pick(floors, &Sample::client), bc = pick(bareFloors, &Sample::client);
    std::printf("  floor      client %5.2f%% (%4.2fx), without Qt %5.2f%% (%4.2fx)\n", 100 * fc,
                rc > 0 ? fc / rc : 0, 100 * bc, rc > 0 ? bc / rc : 0);
    return 0;
}
