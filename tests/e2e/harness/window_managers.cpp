// The window managers and compositing managers of the private server, and the session they
// share (a home of their own, a session bus).
#include "harness/window_managers.h"
#include "harness/desktop_session.h"
#include "harness/process_detail.h"
#include "harness/processes.h"
#include "harness/x_client.h"
#include "harness/xlib_detail.h"
#include "harness/xvfb_server.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace kv::e2e {

using namespace detail;
using ErrorTrap = XErrorTrap;

const char* nameOf(WindowManager wm)
{
    switch (wm) {
    case WindowManager::Bare:
        return "no window manager";
    case WindowManager::Openbox:
        return "openbox";
    case WindowManager::Fluxbox:
        return "fluxbox";
    case WindowManager::IceWM:
        return "icewm";
    case WindowManager::Xfwm4:
        return "xfwm4 --compositor=off";
    case WindowManager::Xfwm4Compositing:
        return "xfwm4 --compositor=on";
    case WindowManager::Fvwm:
        return "fvwm";
    case WindowManager::Metacity:
        return "metacity";
    case WindowManager::Mutter:
        return "mutter --x11";
    }
    return "?";
}

const char* nameOf(CompositingManager c)
{
    switch (c) {
    case CompositingManager::Picom:
        return "picom";
    case CompositingManager::Xcompmgr:
        return "xcompmgr";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& os, WindowManager wm)
{
    return os << nameOf(wm);
}
std::ostream& operator<<(std::ostream& os, CompositingManager c)
{
    return os << nameOf(c);
}

bool composites(WindowManager wm)
{
    return wm == WindowManager::Xfwm4Compositing || wm == WindowManager::Metacity ||
           wm == WindowManager::Mutter;
}

namespace {

struct Recipe {
    const char* program;
    const char* package;
    std::vector<std::string> args; // after argv[0]
};

Recipe recipeFor(WindowManager wm)
{
    switch (wm) {
    case WindowManager::Bare:
        break;
    case WindowManager::Openbox:
        return {"openbox", "openbox", {"--sm-disable"}};
    case WindowManager::Fluxbox:
        return {"fluxbox", "fluxbox", {}};
    case WindowManager::IceWM:
        return {"icewm", "icewm", {}};
    case WindowManager::Xfwm4:
        return {"xfwm4", "xfwm4", {"--compositor=off", "--sm-client-disable"}};
    case WindowManager::Xfwm4Compositing:
        return {"xfwm4", "xfwm4", {"--compositor=on", "--sm-client-disable"}};
    case WindowManager::Fvwm:
        return {"fvwm", "fvwm", {}};
    case WindowManager::Metacity:
        return {"metacity", "metacity", {"--sm-disable"}};
    case WindowManager::Mutter:
        return {"mutter", "mutter", {"--x11", "--replace", "--sm-disable"}};
    }
    throw std::logic_error("no program for that window manager");
}

} // namespace

void XvfbServer::startWindowManager(std::chrono::milliseconds timeout)
{
    startWindowManager(WindowManager::Openbox, timeout);
}

std::vector<std::string> XvfbServer::sessionEnvironment()
{
    const fs::path home = sessionHome();
    for (const char* sub : {".config", ".local/share", ".cache", ".fvwm"})
        fs::create_directories(home / sub);
    makePrivateDir(home / "runtime");
    std::vector<std::string> env = baseEnvironment(home);
    env.push_back("DISPLAY=" + display_);
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    // GSettings in memory: Debian's defaults, and nothing read from or written to dconf.
    env.push_back("GSETTINGS_BACKEND=memory");
    // No accessibility bus: it would be one more process to start and stop for nothing.
    env.push_back("NO_AT_BRIDGE=1");
    env.push_back("GTK_A11Y=none");
    env.push_back("FVWM_USERDIR=" + (home / ".fvwm").string());
    // Without a bus of ours, none at all: GLib would otherwise try to start one (dbus-launch).
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + (busAddress_.empty() ? "disabled:" : busAddress_));
    return env;
}

// A D-Bus session of the server's own, listening on a socket in its folder, so the window
// manager neither finds the user's session nor starts one of its own (dbus-launch).
void XvfbServer::startSessionBus(std::chrono::milliseconds timeout)
{
    if (busPid_ > 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(errnoText("pipe2"));
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    ProgramLaunch s;
    s.path = systemProgram("dbus-daemon", "dbus-daemon");
    s.argv = {"dbus-daemon",      "--session",
              "--nofork",         "--nopidfile",
              "--nosyslog",       "--address=unix:path=" + (dir_ / "session-bus").string(),
              "--print-address=3"};
    s.env = sessionEnvironment();
    s.cwd = sessionHome();
    s.log = dir_ / "dbus.log";
    s.passFd = writeEnd.get();
    busPid_ = startProgram(s);
    writeEnd.reset();
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (address.empty() || address.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{readEnd.get(), POLLIN, 0};
        const int r = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (r < 0 && errno == EINTR)
            continue;
        char buf[256];
        const ssize_t n = r > 0 ? ::read(readEnd.get(), buf, sizeof buf) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            stopProgram(busPid_, 3s);
            busPid_ = -1;
            throw std::runtime_error("the session bus did not start\n" +
                                     readFile(dir_ / "dbus.log"));
        }
        address.append(buf, std::size_t(n));
    }
    address.pop_back();
    busAddress_ = address;
}

void XvfbServer::startWindowManager(WindowManager wm, std::chrono::milliseconds timeout)
{
    if (wm == WindowManager::Bare)
        return;
    if (wmPid_ > 0) {
        if (wm == wm_)
            return;
        throw std::logic_error(std::string("a window manager runs already: ") + nameOf(wm_));
    }
    const Recipe recipe = recipeFor(wm);
    const fs::path program = systemProgram(recipe.program, recipe.package);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    // Every one runs in a session with its bus, as a desktop session starts it (xfwm4 reads its
    // settings through xfconfd, which the bus starts on demand), and so do the game and the
    // user's programs started on it.
    startSessionBus(left());

    std::vector<std::string> env = sessionEnvironment(); // makes the home's folders too
    if (wm == WindowManager::Fluxbox) {
        // Debian's style asks fbsetbg for a wallpaper; with no image viewer installed it puts
        // up an xmessage window about it, one more window on the test's desktop. An overlay
        // (fluxbox keeps a file that is there already) turns the wallpaper off.
        writeFile(sessionHome() / ".fluxbox/overlay", "background: none\n");
    }
    if (wm == WindowManager::Fvwm) {
        // Debian's default configuration as a new user gets it, without the banner it shows
        // for a few seconds at start: an override-redirect window in the middle of the screen.
        writeFile(sessionHome() / ".fvwm/config", "Read /usr/share/fvwm2/default-config/config\n"
                                                  "DestroyFunc StartFunction\n"
                                                  "AddToFunc StartFunction\n"
                                                  "+ I Test (Init) InitBackground\n"
                                                  "+ I Module FvwmButtons RightPanel\n"
                                                  "+ I Module FvwmEvent EventNewDesk\n");
    }
    ProgramLaunch s;
    s.path = program;
    s.argv = {recipe.program};
    s.argv.insert(s.argv.end(), recipe.args.begin(), recipe.args.end());
    s.env = std::move(env);
    s.cwd = sessionHome();
    wmLog_ = s.log = dir_ / (std::string(recipe.program) + ".log");
    wmPid_ = startProgram(s);
    wm_ = wm;

    XClient x(display_);
    Display* d = x.display();
    const Atom wmState = x.atom("WM_STATE");
    bool wmExited = false;
    auto exited = [&] { return wmExited = wmExited || programEnded(wmPid_); };
    std::string failure;

    // EWMH: the root names a window that names itself; a stale root property alone means no WM.
    const bool announced =
        kv::e2e::waitFor([&] { return exited() || windowManagerRuns(x); }, left());
    if (!announced)
        failure = "it set no valid _NET_SUPPORTING_WM_CHECK";
    // Some (openbox) announce themselves before they have finished starting, and a window
    // mapped in that gap stays unmapped for good (its MapRequest is never answered). So a WM is
    // ready only once it has managed a probe window; a probe it ignored is replaced.
    bool managed = false;
    while (announced && !managed && !exited() && left().count() > 0) {
        const Window probe = XCreateSimpleWindow(d, x.root(), 0, 0, 8, 8, 0, 0, 0);
        XStoreName(d, probe, "kurovane-e2e-wm-probe");
        XMapWindow(d, probe);
        XSync(d, False);
        managed =
            kv::e2e::waitFor([&] { return exited() || getProperty(d, probe, wmState).has_value(); },
                             std::min(left(), std::chrono::milliseconds(250))) &&
            !wmExited;
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    if (announced && !managed && failure.empty())
        failure = "it did not manage a probe window (no WM_STATE)";
    // The compositing ones take the selection once their compositor runs; the others must not
    // hold it, or the tests would not be running what they say.
    auto ownsCm = [&] {
        const WindowId owner = x.selectionOwner("_NET_WM_CM_S0");
        return owner != 0 && x.windowOwnerPid(owner) == wmPid_;
    };
    if (managed && composites(wm) &&
        !kv::e2e::waitFor([&] { return exited() || ownsCm(); }, left()))
        failure = "it did not take _NET_WM_CM_S0";
    if (managed && !composites(wm) && ownsCm())
        failure = "it composites (owns _NET_WM_CM_S0), which it should not";
    if (exited())
        failure = "it ended";
    if (!failure.empty()) {
        if (wmExited)
            wmPid_ = -1;
        stopWindowManager();
        throw std::runtime_error(std::string(nameOf(wm)) + " did not take the root of " + display_ +
                                 ": " + failure + "\n--- its log ---\n" + readFile(wmLog_));
    }
}

void XvfbServer::stopWindowManager()
{
    stopProgram(wmPid_, 3s);
    wmPid_ = -1;
    wm_ = WindowManager::Bare;
    stopProgram(busPid_, 3s);
    busPid_ = -1;
    busAddress_.clear();
}

void XvfbServer::startCompositor(CompositingManager c, std::chrono::milliseconds timeout)
{
    if (cmPid_ > 0)
        throw std::logic_error("a compositing manager runs already");
    ProgramLaunch s;
    s.env = sessionEnvironment();
    s.cwd = sessionHome();
    if (c == CompositingManager::Picom) {
        // An empty file of ours, so neither ~/.config/picom.conf nor /etc/xdg/picom.conf
        // decides what it does; xrender, as Xvfb's GLX is software only.
        const fs::path config = sessionHome() / "picom.conf";
        writeFile(config, "");
        s.path = systemProgram("picom", "picom");
        s.argv = {"picom", "--config", config.string(), "--backend", "xrender"};
    } else {
        s.path = systemProgram("xcompmgr", "xcompmgr");
        s.argv = {"xcompmgr"};
    }
    cmLog_ = s.log = dir_ / (std::string(nameOf(c)) + ".log");
    cmPid_ = startProgram(s);

    // Owned by the compositor itself: a compositing window manager may hold it already, and
    // then the compositor gives up.
    XClient x(display_);
    bool ended = false;
    const bool owned = kv::e2e::waitFor(
        [&] {
            ended = ended || programEnded(cmPid_);
            const WindowId owner = x.selectionOwner("_NET_WM_CM_S0");
            return ended || (owner != 0 && x.windowOwnerPid(owner) == cmPid_);
        },
        timeout);
    if (!owned || ended) {
        if (ended)
            cmPid_ = -1;
        stopCompositor();
        throw std::runtime_error(std::string(nameOf(c)) + " did not take _NET_WM_CM_S0 on " +
                                 display_ + (ended ? " (it ended)" : "") + "\n--- its log ---\n" +
                                 readFile(cmLog_));
    }
}

void XvfbServer::stopCompositor()
{
    stopProgram(cmPid_, 3s);
    cmPid_ = -1;
}

std::string XvfbServer::logText() const
{
    return readFile(dir_ / "xvfb.log");
}

} // namespace kv::e2e
