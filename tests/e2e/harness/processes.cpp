/*
 * Polls for conditions, reads and writes files, starts and stops programs, and reads /proc for the
 * tests. Program and startProgram both start through launchProgram; a bare pid is then ended with
 * stopProgram or stopProgramGroup. The end of a child is noticed by polling waitpid with WNOHANG,
 * mostly inside waitFor. A wait status can be collected only once, so whichever call reaps the
 * child first gets it and later ones see ECHILD.
 */
#include "harness/processes.h"
#include "harness/process_detail.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace kv::e2e {

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval)
{
    // The predicate is asked before the clock, so it runs at least once even with a timeout of 0.
    // With 12 ms and an interval of 5 ms the checks fall at about 0, 5, 10 and 15 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

// ---- Files and folders ----

std::string readFile(const fs::path& p)
{
    // Copied up to the end of the stream, not by size, because files in /proc report a size of 0.
    // A process that has gone gives an empty string here, which processStat and processEnvironment
    // turn into nullopt.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, std::string_view bytes)
{
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Flushed here because the stream's destructor would swallow a write error. A failed open
    // shows up here too, as the stream is then already in a failed state.
    if (!out.flush())
        throw std::runtime_error("cannot write " + p.string());
}

void makePrivateDir(const fs::path& path)
{
    // An existing folder is no error here, and a new one gets its mode from the umask, so the mode
    // is set explicitly in both cases. The parent must exist.
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

fs::path makeTempDir(const char* prefix)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    // mkdtemp writes the six letters over the X's in place, so tmpl holds the final path
    // afterwards.
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) // mkdtemp makes it 0700
        throw std::runtime_error(detail::errnoText("mkdtemp " + tmpl));
    return tmpl;
}

// ---- Programs ----

namespace detail {

// Reads errno at the moment of the call, so nothing that may change errno should come between the
// failure and this.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

void Fd::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    // With -1 a later reset or the destructor closes nothing; a second close could hit a number
    // that another thread has been given since.
    fd_ = -1;
}

std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    std::optional<int> result;
    waitFor(
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            // ECHILD means that the child was reaped elsewhere: it counts as ended, with the
            // initial 0 as its status. An empty result means that it still ran at the deadline.
            if (r == pid || (r < 0 && errno == ECHILD)) {
                result = status;
                return true;
            }
            return false;
        },
        timeout);
    return result;
}

std::vector<std::string> baseEnvironment(const fs::path& home)
{
    std::vector<std::string> env = {std::string("PATH=") + kSystemPath, "HOME=" + home.string(),
                                    "LANG=C.UTF-8"};
    // A sanitizer build of a helper of ours obeys the test run's options (its suppressions).
    for (std::string& e : sanitizerEnvironment())
        env.push_back(std::move(e));
    return env;
}

} // namespace detail

using namespace detail;

std::optional<fs::path> findSystemProgram(const char* name)
{
    std::string_view folders = kSystemPath;
    while (!folders.empty()) {
        // The last folder has no colon: npos makes substr take the rest, and remove_prefix then
        // empties the view, which ends the loop. The first match wins, so /usr/bin goes before
        // /usr/local/bin.
        const auto colon = folders.find(':');
        const fs::path p = fs::path(folders.substr(0, colon)) / name;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
    return std::nullopt;
}

fs::path systemProgram(const char* name, const char* package)
{
    if (auto p = findSystemProgram(name))
        return *p;
    throw std::runtime_error(std::string(name) + " not found; install the Debian package " +
                             package + " (tools/setup.sh test installs it)");
}

std::vector<std::string> sanitizerEnvironment()
{
    std::vector<std::string> env;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* v = std::getenv(name))
            env.push_back(std::string(name) + "=" + v);
    return env;
}

std::ostream& operator<<(std::ostream& os, const ExitStatus& s)
{
    if (s.exited)
        return os << "exit code " << s.code;
    // Null for a number that is no known signal, and a null char pointer must not be streamed.
    const char* name = ::sigdescr_np(s.signal);
    return os << "signal " << s.signal << " (" << (name ? name : "?") << ")";
}

ExitStatus exitStatusOf(int waitStatus)
{
    ExitStatus s;
    // The field that does not apply stays 0, so the defaulted comparison works on whole statuses.
    // On Linux a wait status of 256 gives exit code 1, and 9 gives signal 9.
    s.exited = WIFEXITED(waitStatus);
    s.code = s.exited ? WEXITSTATUS(waitStatus) : 0;
    s.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    return s;
}

// fork + exec with only async-signal-safe calls in the child (the test process has threads).
// The death signal is set after any change of account, which clears it. A failed exec is
// reported back through a pipe.
Started launchProgram(const ProgramLaunch& l)
{
    // Built before the fork, because allocating in the child could wait forever for a heap lock
    // that another thread held at that moment. The pointers lead into l's strings, which must
    // outlive the call.
    std::vector<char*> argv;
    for (const std::string& a : l.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : l.env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const fs::path log = l.log.empty() ? fs::path("/dev/null") : l.log;
    auto openOutput = [](const fs::path& p) {
        return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    };
    // The caller's outFd is duplicated, so that Fd closes the copy and the caller keeps its own.
    Fd out(l.outFd >= 0 ? ::fcntl(l.outFd, F_DUPFD_CLOEXEC, 0) : openOutput(log));
    // Without l.err, stderr goes to the log when outFd has taken stdout. Otherwise it duplicates
    // stdout's descriptor: the two then share one file offset and do not overwrite each other.
    Fd err(l.err.empty() ? (l.outFd >= 0 ? openOutput(log) : ::fcntl(out.get(), F_DUPFD_CLOEXEC, 0))
                         : openOutput(l.err));
    if (out.get() < 0 || err.get() < 0)
        throw std::runtime_error(errnoText("opening the output files of " + l.path.string()));
    // Without holdStdin in[1] stays -1, so inWrite owns nothing and the caller gets -1 as stdinFd.
    int in[2] = {-1, -1};
    if (l.holdStdin ? ::pipe2(in, O_CLOEXEC) != 0
                    : (in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
        throw std::runtime_error(errnoText("the standard input of " + l.path.string()));
    Fd inRead(in[0]);
    Fd inWrite(in[1]);
    // Both ends are close-on-exec. A successful exec closes the child's end and the parent reads
    // end of file; a failure sends errno through it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(errnoText("pipe2"));
    Fd reportRead(report[0]);
    Fd reportWrite(report[1]);
    const char* cwd = l.cwd.empty() ? nullptr : l.cwd.c_str();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(errnoText("fork"));
    if (pid == 0) {
        // Move everything we keep above the low numbers first, so no dup2 below clobbers them.
        const int rep = ::fcntl(reportWrite.get(), F_DUPFD_CLOEXEC, 64);
        // These copies are made without close-on-exec; close_range marks them further down, before
        // the exec.
        const int i = ::fcntl(inRead.get(), F_DUPFD, 64);
        const int o = ::fcntl(out.get(), F_DUPFD, 64);
        const int e = ::fcntl(err.get(), F_DUPFD, 64);
        const int pass = l.passFd >= 0 ? ::fcntl(l.passFd, F_DUPFD, 64) : -1;
        auto fail = [rep]() {
            // Saved before write can change it. _exit skips the exit handlers and stream buffers
            // copied from the test process, which would otherwise run or be written twice.
            const int code = errno;
            [[maybe_unused]] ssize_t n = ::write(rep, &code, sizeof code);
            ::_exit(127);
        };
        if (rep < 0 || i < 0 || o < 0 || e < 0 || (l.passFd >= 0 && pass < 0))
            fail();
        // The parent waits on the report pipe until the exec, so the group exists by the time
        // launchProgram returns and a signal to -pid reaches it.
        if (l.ownGroup)
            ::setpgid(0, 0);
        // The uid goes last: once it is an ordinary user's, the process may no longer change its
        // groups.
        if (l.as &&
            (::setgroups(0, nullptr) != 0 || ::setgid(l.as->gid) != 0 || ::setuid(l.as->uid) != 0))
            fail();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        // Blocked and ignored signals survive an exec, so without this a program could inherit a
        // disposition that makes it deaf to SIGTERM. The calls for SIGKILL and SIGSTOP merely
        // fail.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig)
            ::signal(sig, SIG_DFL);
        // dup2 leaves its target without close-on-exec, so 0 to 2 stay open in the program.
        if (::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            fail();
        // Descriptors from here on are marked close-on-exec, not closed, since fail() still needs
        // the report pipe if the exec goes wrong.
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
        ::execve(l.path.c_str(), argv.data(), envp.data());
        fail();
    }
    // As long as the parent held a writing end itself, the read below would not see end of file
    // and would hang after a successful exec.
    reportWrite.reset();
    int childErrno = 0;
    ssize_t n;
    do
        n = ::read(reportRead.get(), &childErrno, sizeof childErrno);
    while (n < 0 && errno == EINTR);
    // Bytes mean that the start failed. The child is about to _exit, so it is reaped here to leave
    // no zombie, and its errno becomes ours for the message.
    if (n > 0) {
        int status;
        ::waitpid(pid, &status, 0);
        errno = childErrno;
        throw std::runtime_error(errnoText("starting " + l.path.string()));
    }
    Started started{pid, inWrite.get()};
    // Without the release, inWrite would close the pipe on return and the caller would get a dead
    // descriptor.
    if (l.holdStdin)
        inWrite.release();
    return started;
}

pid_t startProgram(const ProgramLaunch& launch)
{
    return launchProgram(launch).pid;
}

bool programEnded(pid_t pid)
{
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

void stopProgram(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!reapWithin(pid, grace)) {
        ::kill(pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait has no timeout.
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string processGroupMembers(pid_t group)
{
    std::string found;
    for (const pid_t pid : runningProcesses()) {
        // A process may end between the listing and this read; it then has no stat and is passed
        // over.
        const auto stat = processStat(pid);
        if (stat && stat->pgrp == group && stat->state != 'Z' && stat->state != 'X')
            found += std::to_string(pid) + " (" + stat->comm + ")\n";
    }
    return found;
}

std::optional<ProcessStat> processStat(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses, so the fields
    // are read after the last ')'.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessStat s;
    // From "42 (a) b) S 1 40 ..." this takes "a) b", and the fields start at "S 1 40".
    s.comm = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    long ppid = 0, pgrp = 0;
    if (!(fields >> s.state >> ppid >> pgrp))
        return std::nullopt;
    s.ppid = static_cast<pid_t>(ppid);
    s.pgrp = static_cast<pid_t>(pgrp);
    // Fields 6 to 13 (session ... cmajflt), then utime and stime, 14 and 15.
    std::string skipped;
    // Fields 3 to 5 were read above, so eight words are skipped. A text that ends early leaves the
    // stream failed, and the check below gives nullopt.
    for (int field = 6; field <= 13; ++field)
        fields >> skipped;
    if (!(fields >> s.utime >> s.stime))
        return std::nullopt;
    return s;
}

std::vector<pid_t> runningProcesses()
{
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

std::optional<std::string> processEnvironment(pid_t pid, std::string_view name)
{
    if (pid <= 0)
        return std::nullopt;
    const std::string environ = readFile("/proc/" + std::to_string(pid) + "/environ");
    for (std::size_t at = 0; at < environ.size();) {
        // Each variable ends with a zero byte; min covers a last one without it, where find gives
        // npos.
        const std::size_t end = std::min(environ.find('\0', at), environ.size());
        const std::string_view variable(environ.data() + at, end - at);
        // The '=' must follow directly, so HOME does not match HOMEPATH=x. An empty value comes
        // back as an empty string, not as nullopt.
        if (variable.size() > name.size() && variable.starts_with(name) &&
            variable[name.size()] == '=')
            return std::string(variable.substr(name.size() + 1));
        at = end + 1;
    }
    return std::nullopt;
}

// SIGTERM to the whole group, a grace period for the leader to end, then SIGKILL to whatever
// of the group is left, and a wait until it has gone: once this returns, no server of the
// group accepts a connection any more. The group id stays reserved while any member lives, so
// this reaches nobody else's processes.
void stopProgramGroup(pid_t& pid, std::chrono::milliseconds grace)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    if (!reapWithin(pid, grace)) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // Children that outlive the leader (Xwayland, swaybg) get the same grace to clean up.
    auto gone = [&] { return processGroupMembers(pid).empty(); };
    // Members that are not our children cannot be waited for, so /proc is polled instead. With the
    // default grace of 3 s the whole stop takes up to about 11 s: 3 for the leader, 3 for the rest
    // and 5 after SIGKILL.
    if (!waitFor(gone, grace, 10ms)) {
        ::kill(-pid, SIGKILL);
        waitFor(gone, 5s, 10ms);
    }
    // A second call with the same variable returns at once and cannot signal an id that has been
    // given out again.
    pid = -1;
}

Program::Program(const ProgramLaunch& launch) : pid_(launchProgram(launch).pid) {}

Program::~Program()
{
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait(10s);
    }
}

bool childRunsOn(pid_t pid, std::optional<ExitStatus>& status)
{
    // After reaping, the pid may belong to another process, so a known status is final.
    if (pid <= 0 || status)
        return false;
    int st = 0;
    pid_t r;
    do
        r = ::waitpid(pid, &st, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid)
        status = exitStatusOf(st);
    return !status;
}

bool Program::running()
{
    return childRunsOn(pid_, status_);
}

void Program::kill(int signal)
{
    // An ended child is reaped by this check and gets no signal; one not yet reaped keeps its pid
    // reserved, so the signal cannot reach a stranger.
    if (running())
        ::kill(pid_, signal);
}

std::optional<ExitStatus> Program::wait(std::chrono::milliseconds timeout)
{
    // The predicate stores the status as it reaps, so status_ is current here; empty means that
    // the timeout passed.
    waitFor([&] { return !running(); }, timeout);
    return status_;
}

} // namespace kv::e2e
