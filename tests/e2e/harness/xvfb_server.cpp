#include "harness/xvfb_server.h"
#include "harness/process_detail.h"
#include "harness/processes.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kv::e2e {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

using namespace detail;

XvfbServer::XvfbServer(XvfbOptions options) : options_(std::move(options))
{
    const fs::path xvfb = systemProgram("Xvfb", "xvfb");
    dir_ = makeTempDir("kurovane-xvfb-");
    try {
        // Xvfb chooses a free display itself and writes its number to this pipe once it
        // listens: no guessing, no race between parallel tests.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error(errnoText("pipe2"));
        Fd readEnd(fds[0]);
        Fd writeEnd(fds[1]);
        ProgramLaunch s;
        s.path = xvfb;
        s.argv = {"Xvfb",
                  "-displayfd",
                  "3",
                  "-screen",
                  "0",
                  std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x" +
                      std::to_string(options_.depth),
                  "-nolisten",
                  "tcp",
                  "-noreset"};
        if (options_.dpi)
            s.argv.insert(s.argv.end(), {"-dpi", std::to_string(*options_.dpi)});
        s.argv.insert(s.argv.end(), options_.extraArgs.begin(), options_.extraArgs.end());
        s.env = baseEnvironment(dir_);
        s.cwd = dir_;
        s.log = dir_ / "xvfb.log";
        s.passFd = writeEnd.get();
        pid_ = startProgram(s);
        writeEnd.reset();

        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("Xvfb did not report a display in time");
            pollfd p{readEnd.get(), POLLIN, 0};
            const int r = ::poll(&p, 1, int(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                continue;
            char buf[32];
            const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("Xvfb exited before it was ready");
            number.append(buf, std::size_t(n));
        }
        number.pop_back();
        if (number.empty() ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw std::runtime_error("Xvfb reported a strange display: " + number);
        display_ = ":" + number;

        // It listens before it reports; one real connection confirms it serves requests.
        bool ready = waitFor(
            [&] {
                if (Display* d = XOpenDisplay(display_.c_str())) {
                    XCloseDisplay(d);
                    return true;
                }
                return !running();
            },
            options_.startTimeout);
        if (!ready || !running())
            throw std::runtime_error("Xvfb on " + display_ + " does not accept connections");
    } catch (const std::exception& e) {
        const std::string log = logText();
        stopProgram(pid_, 3s);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        throw std::runtime_error(std::string(e.what()) + "\n--- Xvfb log ---\n" + log);
    }
}

XvfbServer::~XvfbServer()
{
    stopCompositor();
    stopWindowManager();
    stopProgram(pid_, 3s);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

bool XvfbServer::running()
{
    if (pid_ <= 0)
        return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    pid_ = -1;
    return false;
}

void XvfbServer::kill(int signal)
{
    if (pid_ <= 0)
        return;
    // With -displayfd the server writes no lock file, and the abstract socket goes with the
    // process, but the socket file stays behind after a SIGKILL. Remove it only if it is still
    // the very file our server made: by then another server may own the number. The inode alone
    // does not tell, as the file system gives a freed one out again at once.
    const fs::path socket = "/tmp/.X11-unix/X" + display_.substr(1);
    struct stat before {};
    const bool hadSocket = ::stat(socket.c_str(), &before) == 0;
    const pid_t pid = pid_;
    ::kill(pid, signal);
    if (!reapWithin(pid, 10s))
        throw std::runtime_error("Xvfb did not end after signal " + std::to_string(signal));
    pid_ = -1;
    struct stat after {};
    if (hadSocket && ::stat(socket.c_str(), &after) == 0 && sameFile(before, after))
        ::unlink(socket.c_str());
}

} // namespace kv::e2e
