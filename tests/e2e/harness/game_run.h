// One run of the game under test, whichever build it comes from: the Linux binary started as it
// is (GameProcess) or the Windows program under Wine (WineProcess). The tests and the player
// drive either through this, so that one test can run on both builds as rows of a table.
#pragma once

#include "harness/processes.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::e2e {

// The builds a test can run the game from.
enum class GameBuild {
    Linux,   // build/dev's kurovane, on the test's X server
    Windows, // build/windows' kurovane.exe, under Wine on the test's X server
};

class GameRun {
public:
    virtual ~GameRun() = default;

    // Prepared before start(): the profile beside the executable (iniPath()).
    void writeIni(std::string_view text);
    std::optional<std::string> iniText() const; // nullopt when there is no file
    virtual void setEnv(std::string name, std::string value) = 0;
    virtual void unsetEnv(std::string name) = 0;

    virtual void start(const std::vector<std::string>& args = {}) = 0;
    virtual bool running() = 0;
    // The process that makes the game's windows (their _NET_WM_PID); -1 before start().
    virtual pid_t pid() const = 0;
    // A signal to that process.
    virtual void kill(int signal) = 0;
    virtual std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout) = 0;
    virtual std::optional<ExitStatus> exitStatus() const = 0;

    std::optional<long> rssKb() const;         // VmRSS of pid(); nullopt once gone
    std::optional<long long> cpuTicks() const; // utime + stime of pid() in clock ticks

    virtual std::string stdoutText() const = 0;
    virtual std::string stderrText() const = 0;
    virtual const std::filesystem::path& dir() const = 0;    // everything of this run
    virtual const std::filesystem::path& appDir() const = 0; // executable and INI
    virtual std::filesystem::path executable() const = 0;
    virtual std::filesystem::path iniPath() const = 0;
    // The per-user profile the game turns to when the one beside it cannot be used, in the
    // user's folder of this run.
    virtual std::filesystem::path userIniPath() const = 0;
};

// A run of the game of that build on the display, not started yet; null when the build is not
// there to run (the Windows build not configured: windowsBuildMissing() says so).
std::unique_ptr<GameRun> gameRunOf(GameBuild build, const std::string& display);

} // namespace kv::e2e
