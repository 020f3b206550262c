// The private X server: an Xvfb of the test's own, with the desktop session that runs on it (a
// window manager, a compositing manager, their session bus).
#pragma once

#include "harness/window_managers.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv::e2e {

// Whether two looks at a path found the very same file: the same inode, changed last at the
// same moment. The inode alone does not tell, as a freed one is given out again at once.
bool sameFile(const struct stat& a, const struct stat& b);

using namespace std::chrono_literals;

struct XvfbOptions {
    XvfbOptions(int w = 1024, int h = 768, std::optional<int> dotsPerInch = {})
        : width(w), height(h), dpi(dotsPerInch)
    {
    }
    int width = 1024;
    int height = 768;
    int depth = 24;
    std::optional<int> dpi;
    std::vector<std::string> extraArgs; // appended to the command line, e.g. "-extension", "X"
    std::chrono::milliseconds startTimeout = 15s;
};

// An Xvfb on a display number it picks itself (-displayfd), so parallel tests never race for
// one. Only local connections (-nolisten tcp). Stopped, with its window manager, on destruction.
class XvfbServer {
public:
    explicit XvfbServer(XvfbOptions options = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; } // ":37"
    pid_t pid() const { return pid_; }
    const XvfbOptions& options() const { return options_; }
    bool running(); // reaps it if it has ended

    // Ends the server abruptly (default SIGKILL) and reaps it, for tests of a lost display.
    void kill(int signal = SIGKILL);

    // Starts openbox; see below.
    void startWindowManager(std::chrono::milliseconds timeout = 15s);
    // Starts that window manager and returns once it really manages windows: the root names a
    // supporting-WM-check window that names itself, a probe window mapped after that gets
    // WM_STATE, and the compositing ones own _NET_WM_CM_S0 (and the others do not, unless a
    // compositor of ours runs). WindowManager::Bare starts nothing. Throws with the program's
    // log when it ends or is not ready in time. One window manager at a time.
    void startWindowManager(WindowManager wm, std::chrono::milliseconds timeout = 15s);
    void stopWindowManager(); // and its session bus
    pid_t windowManagerPid() const { return wmPid_; }

    // Starts a compositing manager and returns once it owns _NET_WM_CM_S0; throws with its log
    // when it ends first (e.g. because a compositing window manager owns the selection).
    void startCompositor(CompositingManager c, std::chrono::milliseconds timeout = 15s);
    void stopCompositor();
    pid_t compositorPid() const { return cmPid_; }

    // The environment of the programs of the desktop session (window manager, compositor,
    // terminal, locker): DISPLAY, a private home and XDG folders in the work dir, GSettings in
    // memory, and the session bus once a window manager has started.
    std::vector<std::string> sessionEnvironment();
    // The session bus's address; empty while no window manager runs.
    const std::string& busAddress() const { return busAddress_; }
    std::filesystem::path sessionHome() const { return dir_ / "session-home"; }

    std::string logText() const; // Xvfb's stderr, for failure messages
    const std::filesystem::path& workDir() const { return dir_; }

private:
    XvfbOptions options_;
    std::filesystem::path dir_;
    std::string display_;
    void startSessionBus(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    WindowManager wm_ = WindowManager::Bare;
    pid_t wmPid_ = -1;
    std::filesystem::path wmLog_;
    pid_t busPid_ = -1;
    std::string busAddress_;
    pid_t cmPid_ = -1;
    std::filesystem::path cmLog_;
};

} // namespace kv::e2e
