#include "harness/processes.h"
#include "harness/spawn.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace kv::e2e {

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace detail {

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

fs::path systemExecutable(const char* name, const char* package)
{
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    }
    throw std::runtime_error(std::string(name) + " not found; install the Debian package " +
                             package);
}

fs::path makeTempDir(const char* prefix)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error(errnoText("mkdtemp " + tmpl));
    return tmpl;
}

std::string envOr(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

void Fd::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

pid_t spawn(const Launch& s)
{
    std::vector<char*> argv;
    for (const std::string& a : s.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : s.env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Fd out(::open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    Fd err(s.err == s.out ? ::fcntl(out.get(), F_DUPFD_CLOEXEC, 0)
                          : ::open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (devnull.get() < 0 || out.get() < 0 || err.get() < 0)
        throw std::runtime_error(errnoText("opening the output files of " + s.path.string()));
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(errnoText("pipe2"));
    Fd reportRead(report[0]);
    Fd reportWrite(report[1]);
    const char* cwd = s.cwd.empty() ? nullptr : s.cwd.c_str();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(errnoText("fork"));
    if (pid == 0) {
        // Move everything we keep above the low numbers first, so no dup2 below clobbers them.
        const int rep = ::fcntl(reportWrite.get(), F_DUPFD_CLOEXEC, 64);
        const int in = ::fcntl(devnull.get(), F_DUPFD, 64);
        const int o = ::fcntl(out.get(), F_DUPFD, 64);
        const int e = ::fcntl(err.get(), F_DUPFD, 64);
        const int pass = s.passFd >= 0 ? ::fcntl(s.passFd, F_DUPFD, 64) : -1;
        auto fail = [rep]() {
            const int code = errno;
            [[maybe_unused]] ssize_t n = ::write(rep, &code, sizeof code);
            ::_exit(127);
        };
        if (rep < 0 || in < 0 || o < 0 || e < 0 || (s.passFd >= 0 && pass < 0))
            fail();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig)
            ::signal(sig, SIG_DFL);
        if (::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            fail();
        int firstClosed = 3;
        if (pass >= 0) {
            if (::dup2(pass, 3) < 0)
                fail();
            firstClosed = 4;
        }
        // Nothing else of the test process (its X connections, gtest's files) leaks into the
        // child; the report pipe is already close-on-exec.
        if (::close_range(firstClosed, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = firstClosed; fd < 4096; ++fd)
                if (fd != rep)
                    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (cwd && ::chdir(cwd) != 0)
            fail();
        ::execve(s.path.c_str(), argv.data(), envp.data());
        fail();
    }
    reportWrite.reset();
    int childErrno = 0;
    ssize_t n;
    do
        n = ::read(reportRead.get(), &childErrno, sizeof childErrno);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        int status;
        ::waitpid(pid, &status, 0);
        errno = childErrno;
        throw std::runtime_error(errnoText("starting " + s.path.string()));
    }
    return pid;
}

std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    std::optional<int> result;
    waitFor(
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD)) {
                result = status;
                return true;
            }
            return false;
        },
        timeout);
    return result;
}

void stopProcess(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!reapWithin(pid, grace)) {
        ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::vector<std::string> baseEnvironment(const fs::path& home)
{
    return {"PATH=" + envOr("PATH", "/usr/local/bin:/usr/bin:/bin"), "HOME=" + home.string(),
            "LANG=C.UTF-8"};
}

} // namespace detail

using namespace detail;

fs::path systemProgram(const char* name, const char* package)
{
    return systemExecutable(name, package);
}

pid_t startProgram(const ProgramLaunch& launch)
{
    Launch s;
    s.path = launch.path;
    s.argv = launch.argv;
    s.env = launch.env;
    s.cwd = launch.cwd;
    s.out = s.err = launch.log.empty() ? fs::path("/dev/null") : launch.log;
    return spawn(s);
}

bool programEnded(pid_t pid)
{
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

void stopProgram(pid_t pid, std::chrono::milliseconds grace)
{
    stopProcess(pid, grace);
}

} // namespace kv::e2e
