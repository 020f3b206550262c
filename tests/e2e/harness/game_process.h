// The game under test: one run of the built game in a folder of its own, and holding it still
// at a clean point.
#pragma once

#include "harness/game_run.h"
#include "harness/processes.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv::e2e {

// The built game, as configured into the harness (empty when built without it).
std::filesystem::path defaultGameBinary();

// One run of the Linux game in a folder of its own: the executable is copied there because the
// game keeps kurovane.ini beside itself. Prepare (writeIni, setEnv), then start().
class GameProcess final : public GameRun {
public:
    explicit GameProcess(std::string display, std::filesystem::path binary = defaultGameBinary());
    ~GameProcess() override; // kills the process and removes the folder
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Extra environment for the next start (e.g. QT_QPA_PLATFORM, QT_LOGGING_RULES).
    void setEnv(std::string name, std::string value) override;
    // A variable the next start goes without, as a plain shell may (XDG_RUNTIME_DIR).
    void unsetEnv(std::string name) override;

    void start(const std::vector<std::string>& args = {}) override;
    bool running() override;
    pid_t pid() const override { return program_ ? program_->pid() : -1; }
    void kill(int signal) override;
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout) override;
    std::optional<ExitStatus> exitStatus() const override
    {
        return program_ ? program_->exitStatus() : std::nullopt;
    }

    std::string stdoutText() const override;
    std::string stderrText() const override;
    const std::filesystem::path& dir() const override { return dir_; }
    const std::filesystem::path& appDir() const override { return appDir_; }
    std::filesystem::path executable() const override { return appDir_ / "kurovane"; }
    std::filesystem::path iniPath() const override { return appDir_ / "kurovane.ini"; }
    // $HOME/.config, XDG_CONFIG_HOME being unset.
    std::filesystem::path userIniPath() const override
    {
        return home_ / ".config" / "kurovane" / "kurovane.ini";
    }

private:
    std::string display_;
    std::filesystem::path dir_;
    std::filesystem::path appDir_;
    std::filesystem::path home_;
    std::filesystem::path runtime_;
    std::map<std::string, std::string> env_;
    std::set<std::string> unset_;
    std::unique_ptr<Program> program_;
};

// The main thread's system call while the process is stopped: "7 <fds> <nfds> ..." for poll.
std::vector<std::string> mainThreadSyscall(pid_t pid);

// Stops the game (SIGSTOP) while its event loop waits for work (poll on more than one
// descriptor; a wait for one reply polls a single one) or for its turn after it, and the thread
// of its frame tick, where it has one, waits too. Every frame it made is then on its way to the
// server, and the next one will read the pointer afresh. False when no such moment came;
// the caller sends SIGCONT in either case once it has looked.
bool stopWhileIdle(GameRun& game);
// Stops the game (SIGSTOP) wherever it is, and returns once it has stopped and the server has
// had the time to carry out what it had sent: for a look at a screen that must hold still,
// not for a whole frame. False when it did not stop; the caller sends SIGCONT in either case.
bool stopAnywhere(GameRun& game);

} // namespace kv::e2e
