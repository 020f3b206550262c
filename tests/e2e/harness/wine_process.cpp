#include "harness/wine_process.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

#ifndef KUROVANE_WINDOWS_BUILD_DIR
#define KUROVANE_WINDOWS_BUILD_DIR ""
#endif
#ifndef KUROVANE_WINE_RUNNER
#define KUROVANE_WINE_RUNNER ""
#endif

namespace fs = std::filesystem;

namespace kv::e2e {

namespace {

fs::path configuredDir()
{
    return KUROVANE_WINDOWS_BUILD_DIR;
}

// The child of parent that runs the program: Wine names its process after the program's path
// (its first argument), or at least its file name (the command name, cut at 15 letters).
pid_t childRunning(pid_t parent, const fs::path& program)
{
    const std::string comm = program.filename().string().substr(0, 15);
    for (const pid_t pid : runningProcesses()) {
        const auto stat = processStat(pid);
        if (!stat || stat->ppid != parent)
            continue;
        const std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string first = cmdline.substr(0, cmdline.find('\0'));
        if (first == program.string() || stat->comm == comm)
            return pid;
    }
    return -1;
}

} // namespace

fs::path WindowsBuild::program(std::string_view relative) const
{
    const fs::path path = dir / relative;
    if (!fs::is_regular_file(path))
        throw std::runtime_error(path.string() + " is not built (cmake --build --preset windows)");
    return path;
}

std::optional<WindowsBuild> windowsBuild()
{
    const fs::path dir = configuredDir();
    if (dir.empty() || !fs::is_regular_file(dir / "CMakeCache.txt"))
        return std::nullopt;
    return WindowsBuild{dir};
}

std::string windowsBuildMissing()
{
    return "the Windows build is not configured in '" + configuredDir().string() +
           "' (cmake --preset windows && cmake --build --preset windows; tools/test.sh does "
           "both)";
}

fs::path wineRunner()
{
    return KUROVANE_WINE_RUNNER;
}

WineProcess::WineProcess(std::string display, const WindowsBuild& build, fs::path program)
    : display_(std::move(display)), state_(build.dir / "wine"), name_(program.filename())
{
    if (!fs::is_regular_file(program))
        throw std::runtime_error("Windows program not found: '" + program.string() + "'");
    dir_ = makeTempDir("kurovane-wine-");
    appDir_ = dir_ / "app";
    home_ = dir_ / "home";
    appData_ = dir_ / "appdata";
    fs::create_directory(appDir_);
    fs::create_directory(home_);
    fs::create_directory(appData_);
    fs::copy_file(program, executable(), fs::copy_options::overwrite_existing);
}

WineProcess::~WineProcess()
{
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

fs::path WineProcess::iniPath() const
{
    return appDir_ / (fs::path(name_).stem().string() + ".ini");
}

fs::path WineProcess::userIniPath() const
{
    return appData_ / "kurovane" / "kurovane.ini";
}

void WineProcess::setEnv(std::string name, std::string value)
{
    env_[std::move(name)] = std::move(value);
}

void WineProcess::unsetEnv(std::string name)
{
    // The runner starts from an environment of its own making: only what was set is there.
    env_.erase(name);
}

void WineProcess::joinSessionOf(const WineProcess& other)
{
    const fs::path prefix = other.prefix();
    if (prefix.empty())
        throw std::runtime_error("the run to join does not run");
    join_ = prefix;
}

void WineProcess::setDpi(std::optional<int> dpi)
{
    dpi_ = dpi;
}

fs::path WineProcess::prefix() const
{
    return processEnvironment(programPid_, "WINEPREFIX").value_or(std::string());
}

void WineProcess::start(const std::vector<std::string>& args)
{
    if (running())
        throw std::runtime_error("the Windows program is already running");
    const fs::path runner = wineRunner();
    if (!fs::is_regular_file(runner))
        throw std::runtime_error("the Wine runner is not there: '" + runner.string() + "'");
    std::map<std::string, std::string> env{{"PATH", kSystemPath}, {"HOME", home_.string()}};
    for (const auto& [k, v] : env_)
        env[k] = v;
    // The prefix is prepared first, once for every run (eight seconds, longer on a busy
    // machine), so that a test's deadline for the program's windows is the program's alone.
    // A run that joins another's has it ready.
    if (join_.empty())
        prepareState(runner);

    ProgramLaunch s;
    s.path = systemProgram("bash", "bash");
    if (join_.empty())
        s.argv = {"bash",      runner.string(), "--state",   state_.string(),
                  "--display", display_,        "--appdata", appData_.string()};
    else
        s.argv = {"bash", runner.string(), "--join", join_.string(), "--display", display_};
    if (dpi_) {
        if (!join_.empty())
            throw std::runtime_error("a run that joins another has that one's dpi");
        s.argv.insert(s.argv.end(), {"--dpi", std::to_string(*dpi_)});
    }
    s.argv.push_back("--");
    s.argv.push_back(executable().string());
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : env)
        s.env.push_back(k + "=" + v);
    // Not the program's folder: a program that looked for its INI in the working directory
    // instead of beside itself must fail the tests.
    s.cwd = home_;
    s.log = dir_ / "stdout.log";
    s.err = dir_ / "stderr.log";
    // The runner ends Wine's processes when it is told to end; they start sessions of their
    // own, so the group's signal alone would miss them.
    s.ownGroup = true;
    status_.reset();
    programPid_ = -1;
    pid_ = launchProgram(s).pid;
    // The runner copies the prefix and starts Wine's server before the program: a second or
    // two, longer on a busy machine.
    waitFor(
        [&] {
            programPid_ = childRunning(pid_, executable());
            return programPid_ > 0 || !running();
        },
        2min, 10ms);
}

void WineProcess::prepareState(const fs::path& runner)
{
    ProgramLaunch prepare;
    prepare.path = systemProgram("bash", "bash");
    prepare.argv = {"bash", runner.string(), "--state", state_.string(), "--prepare"};
    prepare.env = {"PATH=" + std::string(kSystemPath), "HOME=" + home_.string()};
    prepare.cwd = home_;
    prepare.log = dir_ / "prepare.log";
    Program preparing(prepare);
    const auto prepared = preparing.wait(5min);
    if (prepared != ExitStatus{.exited = true, .code = 0})
        throw std::runtime_error("the Wine prefix could not be prepared: " +
                                 readFile(dir_ / "prepare.log"));
}

bool WineProcess::running()
{
    return childRunsOn(pid_, status_);
}

std::optional<ExitStatus> WineProcess::waitForExit(std::chrono::milliseconds timeout)
{
    waitFor([&] { return !running(); }, timeout);
    return status_;
}

void WineProcess::kill(int signal)
{
    if (programPid_ > 0 && running())
        ::kill(programPid_, signal);
}

void WineProcess::stop()
{
    if (pid_ <= 0)
        return;
    if (running()) {
        // The runner's group: the runner cleans up Wine's processes and its prefix, and the
        // wine process of the program gets the signal as well.
        pid_t group = pid_;
        stopProgramGroup(group, 10s);
    }
    pid_ = -1;
}

std::string WineProcess::stdoutText() const
{
    return readFile(dir_ / "stdout.log");
}
std::string WineProcess::stderrText() const
{
    return readFile(dir_ / "stderr.log");
}

} // namespace kv::e2e
