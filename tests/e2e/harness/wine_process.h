// Windows programs under Wine on a test's own X server: the Windows build that holds them, and
// one run of one of them, read from the X side as the game is on Linux.
#pragma once

#include "harness/game_run.h"
#include "harness/processes.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::e2e {

// The Windows build (the windows preset) whose programs the tests run, as configured into the
// harness.
struct WindowsBuild {
    std::filesystem::path dir;
    // A program it built, by its path inside it ("tests/e2e/win32/NAME.exe"); throws saying
    // how to build it when it is not there.
    std::filesystem::path program(std::string_view relative) const;
    // The game, kurovane.exe.
    std::filesystem::path game() const { return program("src/kurovane.exe"); }
};

// The Windows build, or nullopt when it is not configured; the tests skip then, with
// windowsBuildMissing() as the reason. The test command configures and builds it.
std::optional<WindowsBuild> windowsBuild();
std::string windowsBuildMissing();

// The runner that starts each Windows program under Wine (tools/wine-run.sh).
std::filesystem::path wineRunner();

// One run of a Windows program under Wine (tools/wine-run.sh) on the display, in a Wine prefix
// of its own copied from the Windows build's, whose windows are unmanaged: override-redirect,
// as the game's are on Linux. The program is copied into a folder of its own first, since a
// Windows program keeps its INI beside itself. Prepare (writeIni, setEnv), then start().
class WineProcess final : public GameRun {
public:
    WineProcess(std::string display, const WindowsBuild& build, std::filesystem::path program);
    ~WineProcess() override; // stops it and removes the folder
    WineProcess(const WineProcess&) = delete;
    WineProcess& operator=(const WineProcess&) = delete;

    // For the next start, passed on to the program by Wine.
    void setEnv(std::string name, std::string value) override;
    void unsetEnv(std::string name) override;
    // The next start runs in the Wine prefix of that run, which runs: with its Wine server, as
    // a second program of one Windows session (each run is a session of its own otherwise).
    // That run keeps the prefix and ends whatever still runs in it when it stops.
    void joinSessionOf(const WineProcess& other);
    // The next start's screen has that many dots per inch (Wine's LogPixels, 96 to 480);
    // nullopt: the prefix's own, 96. A run that joins another has that one's.
    void setDpi(std::optional<int> dpi);
    // The prefix the program runs in; empty when it does not run.
    std::filesystem::path prefix() const;

    // Returns once the program's own process runs (pid()), or once the run has ended.
    void start(const std::vector<std::string>& args = {}) override;
    bool running() override;
    // The Linux process that runs the Windows program, whose windows carry its pid.
    pid_t pid() const override { return programPid_; }
    void kill(int signal) override;
    // The program's exit status once it has ended within the timeout. Wine passes on the low
    // 8 bits of a Windows exit code.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout) override;
    std::optional<ExitStatus> exitStatus() const override { return status_; }
    // Ends the program and every Wine process of its run; once it returns, none of them runs.
    void stop();
    // The runner's process, which leads the group of the run; not the Windows program itself.
    pid_t runnerPid() const { return pid_; }

    std::string stdoutText() const override;
    std::string stderrText() const override;
    const std::filesystem::path& dir() const override { return dir_; }
    const std::filesystem::path& appDir() const override { return appDir_; }
    std::filesystem::path executable() const override { return appDir_ / name_; }
    std::filesystem::path iniPath() const override;
    // In %APPDATA%, which is a folder of this run's own (appdata) for the program.
    std::filesystem::path userIniPath() const override;

private:
    // The Windows build's prefix is made once, before the first run's deadline starts.
    void prepareState(const std::filesystem::path& runner);

    std::string display_;
    std::filesystem::path state_;
    std::string name_;
    std::filesystem::path dir_;
    std::filesystem::path appDir_;
    std::filesystem::path home_;
    std::filesystem::path appData_;
    std::map<std::string, std::string> env_;
    std::filesystem::path join_;
    std::optional<int> dpi_;
    pid_t pid_ = -1;
    pid_t programPid_ = -1;
    std::optional<ExitStatus> status_;
};

} // namespace kv::e2e
