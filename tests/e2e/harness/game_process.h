// The game under test: one run of the built game in a folder of its own, and holding it still
// at a clean point.
#pragma once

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

// One run of the game in a folder of its own: the executable is copied there because the game
// keeps kurovane.ini beside itself. Prepare (writeIni, setEnv), then start().
class GameProcess {
public:
    explicit GameProcess(std::string display, std::filesystem::path binary = defaultGameBinary());
    ~GameProcess(); // kills the process and removes the folder
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    void writeIni(std::string_view text);
    std::optional<std::string> iniText() const; // nullopt when the file does not exist
    // Extra environment for the next start (e.g. QT_QPA_PLATFORM, QT_LOGGING_RULES).
    void setEnv(std::string name, std::string value);
    // A variable the next start goes without, as a plain shell may (XDG_RUNTIME_DIR).
    void unsetEnv(std::string name);

    void start(const std::vector<std::string>& args = {});
    bool running();
    pid_t pid() const { return program_ ? program_->pid() : -1; }
    void kill(int signal);
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    std::optional<ExitStatus> exitStatus() const
    {
        return program_ ? program_->exitStatus() : std::nullopt;
    }

    std::optional<long> rssKb() const;         // VmRSS; nullopt once gone
    std::optional<long long> cpuTicks() const; // utime + stime in clock ticks

    std::string stdoutText() const;
    std::string stderrText() const;
    const std::filesystem::path& dir() const { return dir_; }       // everything of this run
    const std::filesystem::path& appDir() const { return appDir_; } // executable and INI
    std::filesystem::path executable() const { return appDir_ / "kurovane"; }
    std::filesystem::path iniPath() const { return appDir_ / "kurovane.ini"; }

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
bool stopWhileIdle(GameProcess& game);

} // namespace kv::e2e
