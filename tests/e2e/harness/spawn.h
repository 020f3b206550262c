// The harness's own way of starting and stopping processes, shared by its files. Tests use
// processes.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv::e2e::detail {

std::string errnoText(const std::string& what);

// Looked up in fixed system folders, not $PATH, so the environment cannot swap the server or
// the window manager the tests run.
std::filesystem::path systemExecutable(const char* name, const char* package);

std::filesystem::path makeTempDir(const char* prefix);

std::string envOr(const char* name, const char* fallback);

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset();

private:
    int fd_;
};

struct Launch {
    std::filesystem::path path;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::filesystem::path cwd;
    std::filesystem::path out;
    std::filesystem::path err; // same as out to merge the streams
    int passFd = -1;           // given to the child as fd 3
};

// fork + exec with only async-signal-safe calls in the child (the test process may have
// threads). The child dies with the thread that started it (PR_SET_PDEATHSIG), so a crashed test
// leaves no X server or game behind. A failed exec is reported back through a pipe.
pid_t spawn(const Launch& s);

std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds timeout);
void stopProcess(pid_t pid, std::chrono::milliseconds grace);
std::vector<std::string> baseEnvironment(const std::filesystem::path& home);

} // namespace kv::e2e::detail
