// CPU cost of a round: the game's and the X server's CPU time over some seconds of round 1 on
// Xvfb 1280 x 800, each as a share of one core, beside the same figures for xpenguins with six
// sprites at the same frame rate as the reference.
#include "xharness.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kv::e2e;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// The time a process has spent on a processor, every thread of it, in nanoseconds. The
// scheduler counts it exactly; the clock ticks of /proc/<pid>/stat come a hundred a second,
// too coarse for a process that takes a few tenths of a percent of a core.
std::optional<long long> runtimeOf(pid_t pid)
{
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        long long onCpu = 0;
        if (in >> onCpu) {
            total += onCpu;
            any = true;
        }
    }
    return any ? std::optional<long long>(total) : std::nullopt;
}

struct Share {
    double client = 0;
    double server = 0;
};

Share sample(pid_t client, pid_t server, int seconds)
{
    const auto c0 = runtimeOf(client).value_or(0), s0 = runtimeOf(server).value_or(0);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto c1 = runtimeOf(client).value_or(0), s1 = runtimeOf(server).value_or(0);
    return {(c1 - c0) / 1e9 / wall, (s1 - s0) / 1e9 / wall};
}

XvfbOptions screen()
{
    XvfbOptions o;
    o.width = 1280;
    o.height = 800;
    o.dpi = 96;
    return o;
}

Share game(int seconds)
{
    XvfbServer server(screen());
    XClient x(server.display());
    GameProcess g(server.display());
    g.start();
    waitForGameWindow(x, kPlayField, g.pid(), 15s);
    std::this_thread::sleep_for(1s);
    return sample(g.pid(), server.pid(), seconds);
}

Share reference(int seconds)
{
    XvfbServer server(screen());
    const std::string display = server.display();
    const char* argv[] = {"xpenguins", "-d", display.c_str(), "-m", "30", "-n", "6", "-q", nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xpenguins", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "xpenguins could not be started (apt-get install xpenguins)\n");
        return {};
    }
    std::this_thread::sleep_for(1s);
    const Share s = sample(pid, server.pid(), seconds);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const Share g = game(seconds);
    const Share r = reference(seconds);
    std::printf("over %d s of round 1 at 1280x800, share of one core:\n", seconds);
    std::printf("  kurovane   client %6.2f%%   X server %6.2f%%\n", 100 * g.client, 100 * g.server);
    std::printf("  xpenguins  client %6.2f%%   X server %6.2f%%   (-m 30 -n 6)\n", 100 * r.client,
                100 * r.server);
    return 0;
}
