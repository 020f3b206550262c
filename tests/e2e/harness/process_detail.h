// What the harness's own files share about processes beside processes.h: descriptors, reaping,
// the environment of a session's programs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv::e2e::detail {

// "what: " and the text of errno.
std::string errnoText(const std::string& what);

// A file descriptor, closed on destruction.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset();
    void release() { fd_ = -1; } // the caller keeps it open

private:
    int fd_;
};

// The wait status of the child once it has ended within the timeout (reaped then).
std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds timeout);

// PATH (kSystemPath), HOME and LANG.
std::vector<std::string> baseEnvironment(const std::filesystem::path& home);

} // namespace kv::e2e::detail
