#include "harness/game_process.h"
#include "harness/process_detail.h"
#include "harness/processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <thread>

#ifndef KUROVANE_BINARY
#define KUROVANE_BINARY ""
#endif

namespace fs = std::filesystem;

namespace kv::e2e {

using namespace detail;

fs::path defaultGameBinary()
{
    return KUROVANE_BINARY;
}

GameProcess::GameProcess(std::string display, fs::path binary) : display_(std::move(display))
{
    if (binary.empty() || !fs::is_regular_file(binary))
        throw std::runtime_error("game binary not found: '" + binary.string() +
                                 "' (build the kurovane target first)");
    dir_ = makeTempDir("kurovane-game-");
    appDir_ = dir_ / "app";
    home_ = dir_ / "home";
    runtime_ = dir_ / "runtime";
    fs::create_directory(appDir_);
    fs::create_directory(home_);
    makePrivateDir(runtime_);
    fs::copy_file(binary, executable(), fs::copy_options::overwrite_existing);
    fs::permissions(executable(), fs::perms::owner_all, fs::perm_options::add);
}

GameProcess::~GameProcess()
{
    program_.reset(); // killed and reaped
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void GameProcess::setEnv(std::string name, std::string value)
{
    unset_.erase(name);
    env_[std::move(name)] = std::move(value);
}

void GameProcess::unsetEnv(std::string name)
{
    env_.erase(name);
    unset_.insert(std::move(name));
}

void GameProcess::start(const std::vector<std::string>& args)
{
    if (running())
        throw std::runtime_error("the game is already running");
    std::map<std::string, std::string> env{
        {"PATH", kSystemPath}, {"HOME", home_.string()}, {"XDG_RUNTIME_DIR", runtime_.string()},
        {"LANG", "C.UTF-8"},   {"DISPLAY", display_},
    };
    for (const std::string& e : sanitizerEnvironment())
        env[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    for (const auto& [k, v] : env_)
        env[k] = v;
    for (const std::string& k : unset_)
        env.erase(k);
    ProgramLaunch s;
    s.path = executable();
    s.argv = {executable().string()};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : env)
        s.env.push_back(k + "=" + v);
    // Not the executable's folder: a game that looked for its INI in the working directory
    // instead of beside itself must fail the tests.
    s.cwd = home_;
    s.log = dir_ / "stdout.log";
    s.err = dir_ / "stderr.log";
    program_.reset();
    program_ = std::make_unique<Program>(s);
}

bool GameProcess::running()
{
    return program_ && program_->running();
}

void GameProcess::kill(int signal)
{
    if (program_)
        program_->kill(signal);
}

std::optional<ExitStatus> GameProcess::waitForExit(std::chrono::milliseconds timeout)
{
    return program_ ? program_->wait(timeout) : std::nullopt;
}

std::string GameProcess::stdoutText() const
{
    return readFile(dir_ / "stdout.log");
}
std::string GameProcess::stderrText() const
{
    return readFile(dir_ / "stderr.log");
}

namespace {

// The words of a small file of /proc.
std::vector<std::string> words(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string w; in >> w;)
        all.push_back(w);
    return all;
}

bool stopped(pid_t pid)
{
    const auto stat = processStat(pid);
    return stat && stat->state == 'T';
}

constexpr long kPoll = 7, kPpoll = 271, kFutex = 202;
// A wait that a stop interrupted goes on as this call once the process continues.
constexpr long kRestart = 219;
// The name the game gives the thread its frame tick runs on, where it has one.
constexpr char kTickThread[] = "kurovane-tick";

// The number of the system call a thread is in, from its /proc syscall file's words; -1 for
// none.
long callNumber(const std::vector<std::string>& call)
{
    return call.empty() ? -1 : std::strtol(call[0].c_str(), nullptr, 10);
}

// The main thread waits for events (poll on more than one descriptor, or the wait a previous
// stop interrupted) or for its turn after them (a futex), and the frame tick's own thread,
// where there is one, waits for its next tick or its turn: no frame is being made.
bool betweenFrames(pid_t pid)
{
    const auto call = mainThreadSyscall(pid);
    const long number = callNumber(call);
    const bool polling = ((number == kPoll || number == kPpoll) && call.size() >= 3 &&
                          std::strtoul(call[2].c_str(), nullptr, 16) >= 2) ||
                         number == kRestart;
    if (!polling && number != kFutex)
        return false;
    bool tickThread = false;
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        const auto name = words(task.path() / "comm");
        if (name.empty() || name[0] != kTickThread)
            continue;
        tickThread = true;
        const long tickNumber = callNumber(words(task.path() / "syscall"));
        if (tickNumber != kFutex && tickNumber != kRestart)
            return false;
    }
    // Without a thread of its own the main thread makes the frames: it must be polling.
    return polling || tickThread;
}

} // namespace

std::vector<std::string> mainThreadSyscall(pid_t pid)
{
    return words("/proc/" + std::to_string(pid) + "/syscall");
}

bool stopWhileIdle(GameRun& game)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        game.kill(SIGSTOP);
        if (!waitFor([&] { return stopped(game.pid()); }, 5s))
            return false;
        if (betweenFrames(game.pid()))
            return true;
        game.kill(SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + attempt % 11));
    }
    return false;
}

bool stopAnywhere(GameRun& game)
{
    game.kill(SIGSTOP);
    if (!waitFor([&] { return stopped(game.pid()); }, 5s))
        return false;
    // What it wrote before the stop is in the server's hands within a moment.
    std::this_thread::sleep_for(50ms);
    return true;
}

} // namespace kv::e2e
