/*
 * Gives both kinds of run their shared INI access and /proc readings, built on the virtual
 * iniPath(), pid() and exitStatus(), and picks the subclass that runs a given build.
 */
#include "harness/game_run.h"
#include "harness/game_process.h"
#include "harness/wine_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kv::e2e {

void GameRun::writeIni(std::string_view text)
{
    writeFile(iniPath(), text);
}

std::optional<std::string> GameRun::iniText() const
{
    if (!std::filesystem::exists(iniPath()))
        return std::nullopt;
    return readFile(iniPath());
}

std::optional<long> GameRun::rssKb() const
{
    // The pid is -1 before start(), and once the exit status is known the kernel may give the
    // number to another process.
    if (pid() <= 0 || exitStatus())
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return std::nullopt; // a zombie has no memory left to report
}

std::optional<long long> GameRun::cpuTicks() const
{
    if (pid() <= 0 || exitStatus())
        return std::nullopt;
    const auto stat = processStat(pid());
    if (!stat)
        return std::nullopt;
    return stat->utime + stat->stime;
}

std::unique_ptr<GameRun> gameRunOf(GameBuild build, const std::string& display)
{
    if (build == GameBuild::Linux)
        return std::make_unique<GameProcess>(display);
    const auto windows = windowsBuild();
    if (!windows)
        return nullptr;
    return std::make_unique<WineProcess>(display, *windows, windows->game());
}

} // namespace kv::e2e
