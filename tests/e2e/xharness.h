// End-to-end harness: a private X server, an X client that drives and inspects it, and the
// game process under test. Xlib headers are kept out of this header on purpose: their macros
// (None, Bool, Status, True, False, Success) collide with GoogleTest and Qt names in the tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _XDisplay;
struct _XImage;

namespace kv::e2e {

using WindowId = unsigned long;  // an X resource id (XID)
using KeySymbol = unsigned long; // an X keysym, e.g. XK_Return from <X11/keysym.h>
using namespace std::chrono_literals;

// Raised when a request fails (BadWindow, BadMatch, ...) or a needed extension is missing.
class XError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised once the connection to the X server is gone (e.g. the server was killed).
class XConnectionLost : public XError {
  public:
    using XError::XError;
};

// ---------------------------------------------------------------------------------------------
// Geometry

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool empty() const { return w <= 0 || h <= 0; }
    int right() const { return x + w; }  // one past the last column
    int bottom() const { return y + h; } // one past the last row
    bool contains(int px, int py) const
    {
        return px >= x && px < right() && py >= y && py < bottom();
    }
    Rect intersected(const Rect& o) const;
    Rect translated(int dx, int dy) const { return {x + dx, y + dy, w, h}; }
    bool operator==(const Rect&) const = default;
    auto operator<=>(const Rect&) const = default;
};

// A set of pixels kept as y-x bands of disjoint spans, normalised so that two regions covering
// the same pixels compare equal however they were built. A full-screen rectangle is one band
// with one span, so large regions cost no more than small ones.
class Region {
  public:
    Region() = default;
    Region(const Rect& r); // NOLINT: a rectangle is a region
    explicit Region(const std::vector<Rect>& rects);

    bool empty() const { return bands_.empty(); }
    long long area() const;
    Rect bounds() const;
    bool contains(int x, int y) const;
    bool contains(const Region& other) const; // other is a subset of this
    bool intersects(const Region& other) const;

    Region united(const Region& other) const;
    Region intersected(const Region& other) const;
    Region subtracted(const Region& other) const;
    Region translated(int dx, int dy) const;

    // Banded rectangles, top to bottom, left to right; maximal horizontally, and vertically
    // adjacent bands with the same spans are merged.
    std::vector<Rect> rects() const;

    bool operator==(const Region&) const = default;

  private:
    struct Band {
        int y0 = 0;
        int y1 = 0;
        std::vector<std::pair<int, int>> spans; // [x0, x1), sorted, disjoint, not touching
        bool operator==(const Band&) const = default;
    };
    enum class Op { Union, Intersect, Subtract };
    static Region combine(const Region& a, const Region& b, Op op);
    void appendBand(int y0, int y1, std::vector<std::pair<int, int>> spans);
    const Band* bandAt(int y) const;

    std::vector<Band> bands_;
};

std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Rect& r);
std::ostream& operator<<(std::ostream& os, const Region& r);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    static Rgb fromHex(std::uint32_t rrggbb)
    {
        return {std::uint8_t(rrggbb >> 16), std::uint8_t(rrggbb >> 8), std::uint8_t(rrggbb)};
    }
    std::uint32_t hex() const { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b; }
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

// Pixels read back from the server, row-major.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels.at(std::size_t(y) * std::size_t(width) + x); }
    long count(Rgb colour) const; // number of pixels of exactly this colour
};

// ---------------------------------------------------------------------------------------------
// Polling

// Evaluates predicate until it holds or timeout passes, every interval. Returns whether it held.
// A deadline for something to happen, not a measurement: timings belong in the benchmarks.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval = 5ms);

// A whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// Helper programs (window managers, terminals, screen lockers)

// A program from the fixed system folders (never $PATH, so the environment cannot swap it);
// throws naming the Debian package to install when it is missing.
std::filesystem::path systemProgram(const char* name, const char* package);

struct ProgramLaunch {
    std::filesystem::path path;
    std::vector<std::string> argv; // argv[0] included
    std::vector<std::string> env;  // exactly this environment, nothing inherited
    std::filesystem::path cwd;
    std::filesystem::path log; // stdout and stderr
};

// Starts it with stdin from /dev/null; it is killed when the thread that started it ends.
pid_t startProgram(const ProgramLaunch& launch);
// Whether it has ended (reaps it then); true for a pid that is no child of ours.
bool programEnded(pid_t pid);
// SIGTERM, then SIGKILL after the grace time; reaped. Nothing for pid <= 0.
void stopProgram(pid_t pid, std::chrono::milliseconds grace = 3s);

// Traps the X errors of one connection while it lives, so that requests about windows another
// client may destroy at any moment do not end the test. error() is the first error code seen.
class XErrorTrap {
public:
    explicit XErrorTrap(_XDisplay* d);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    int error();

private:
    _XDisplay* d_;
};

// ---------------------------------------------------------------------------------------------
// The private X server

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

// The window managers the desktop tests run under, all from Debian. Each runs with a home and
// configuration of its own in the server's folder, so the user's settings never reach it.
enum class WindowManager {
    Bare,             // a bare server: nothing is managed, clients set the focus themselves
    Openbox,          // openbox --sm-disable
    Fluxbox,          // fluxbox
    IceWM,            // icewm (with its task bar)
    Xfwm4,            // xfwm4 --compositor=off, on a private session bus (xfconf needs one)
    Xfwm4Compositing, // xfwm4 --compositor=on: also owns _NET_WM_CM_S0
    Fvwm,             // fvwm with Debian's default configuration (a button panel on the right)
    Metacity,         // metacity --sm-disable: composites by default (xrender), owns _NET_WM_CM_S0
    Mutter,           // mutter --x11 --sm-disable: always a compositing manager
};

// X11 compositing managers that run beside a window manager (or none).
enum class CompositingManager {
    Picom,    // picom --backend xrender, with an empty configuration file
    Xcompmgr, // xcompmgr (plain compositing, no shadows)
};

const char* nameOf(WindowManager wm); // "openbox", "xfwm4 --compositor=on", ...
const char* nameOf(CompositingManager c);
std::ostream& operator<<(std::ostream& os, WindowManager wm);
std::ostream& operator<<(std::ostream& os, CompositingManager c);
// Whether the window manager is also the compositing manager (owns _NET_WM_CM_S0).
bool composites(WindowManager wm);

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
    WindowManager windowManager() const { return wm_; }
    pid_t windowManagerPid() const { return wmPid_; }
    std::string windowManagerLog() const; // its stdout and stderr

    // Starts a compositing manager and returns once it owns _NET_WM_CM_S0; throws with its log
    // when it ends first (e.g. because a compositing window manager owns the selection).
    void startCompositor(CompositingManager c, std::chrono::milliseconds timeout = 15s);
    void stopCompositor();
    pid_t compositorPid() const { return cmPid_; }
    std::string compositorLog() const;

    // The environment of the programs of the desktop session (window manager, compositor,
    // terminal, locker): DISPLAY, a private home and XDG folders in the work dir, GSettings in
    // memory, and the session bus once a window manager that needs one has started.
    std::vector<std::string> sessionEnvironment();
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

// ---------------------------------------------------------------------------------------------
// The X client of the tests

struct WindowInfo {
    WindowId id = 0;     // the client window: the one with WM_STATE under a WM, else the frame
    WindowId frame = 0;  // the root's child it is stacked as (== id without a window manager)
    Rect geometry;       // the client window's area in root coordinates
    bool mapped = false; // viewable
    bool overrideRedirect = false;
    bool inputOnly = false;  // the frame is an InputOnly window: it shows nothing
    std::string wmName;      // WM_NAME, as UTF-8
    std::string netWmName;   // _NET_WM_NAME
    std::string resName;     // WM_CLASS instance
    std::string resClass;    // WM_CLASS class
    std::optional<long> pid; // _NET_WM_PID

    const std::string& name() const { return netWmName.empty() ? wmName : netWmName; }
};

struct WindowShape {
    bool shaped = false;           // a bounding shape is set (false: the whole window shows)
    Rect extent;                   // the window's own area, window coordinates
    std::vector<Rect> serverRects; // exactly as XShapeGetRectangles returned them
    std::vector<Rect> rects;       // clipped to extent, empties dropped; {extent} if unshaped
    bool nothingShows() const { return rects.empty(); }
    Region region() const { return Region(rects); }
};

// What lies under a point of the screen for input purposes (respects bounding and input shapes).
struct Hit {
    WindowId topLevel = 0; // the root's child hit; 0 when the point reaches the desktop (root)
    WindowId client = 0;   // the client window (WM_STATE) on the path, else topLevel
    WindowId deepest = 0;  // the innermost window hit
    bool desktop() const { return topLevel == 0; }
};

struct ClientResources {
    int clients = 0; // X connections counted
    long windows = 0;
    long pixmaps = 0;
    long gcs = 0;
    long long pixmapBytes = 0;
    std::map<std::string, long> byType; // every resource type the server reports
};

class XClient {
  public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    _XDisplay* display() const { return dpy_; }
    WindowId root() const { return root_; }
    int screenWidth() const;
    int screenHeight() const;
    bool connected(); // false once the server has gone (probes it with a round trip)

    // Input, all through XTest so the server produces real device events (raw events too).
    void movePointer(int x, int y);
    void buttonDown(unsigned button);
    void buttonUp(unsigned button);
    void click(unsigned button = 1);
    void keyDown(KeySymbol keysym);
    void keyUp(KeySymbol keysym);
    void pressKey(KeySymbol keysym); // holds Shift when the keysym needs it
    Point pointer();

    // Children of the root, bottom to top. Windows that vanish while being read are left out.
    std::vector<WindowInfo> topLevelWindows();
    std::vector<WindowInfo> findWindows(const std::function<bool(const WindowInfo&)>& predicate);
    std::optional<WindowInfo> windowInfo(WindowId window);

    WindowShape shapeRectangles(WindowId window);
    Region shapeRegion(WindowId window) { return shapeRectangles(window).region(); }

    Rgb pixel(int x, int y); // the screen as shown (root window)
    Rgb pixel(WindowId window, int x, int y);
    Image grab(WindowId window, const Rect& area);
    // The pixels of area (window coordinates) that a compositor would not show opaque: those
    // whose alpha is below 255 in a window with an alpha channel (32 bits deep); nothing for
    // any other window.
    Region notOpaque(WindowId window, const Region& area);

    Hit windowAt(int x, int y);

    void sync();
    bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    // Server-side resources held by every connection of a process (needs X-Resource 1.2) or by
    // the connection that owns a window.
    ClientResources clientResources(pid_t pid);
    ClientResources clientResourcesOf(WindowId window);

    // The process whose connection created the window (X-Resource client ids, local clients).
    std::optional<pid_t> windowOwnerPid(WindowId window);
    // The window that owns a selection (e.g. "_NET_WM_CM_S0"), or 0.
    WindowId selectionOwner(const char* selection);
    // Replaces the server's X resources, as `xrdb -load` does; Qt takes its screen scale from
    // Xft.dpi there. The server forgets them when it resets, once its last client has gone, so
    // they hold while this client is connected.
    void setResources(const std::string& text);

    // Interns an atom (cached); for tests that read properties the harness does not.
    unsigned long atom(const char* name);

  private:
    void checkAlive() const;
    // XGetImage of that area, or XError; the caller destroys the image.
    _XImage* getImage(WindowId window, const Rect& area);
    std::optional<WindowInfo> describe(WindowId topLevel);
    WindowId findClient(WindowId frame);
    std::string readTextProperty(WindowId w, unsigned long property);
    unsigned keycodeFor(KeySymbol keysym, bool& needsShift);

    _XDisplay* dpy_ = nullptr;
    WindowId root_ = 0;
    bool lost_ = false; // set by the Xlib I/O-error exit hook; XClient never moves
    std::map<std::string, unsigned long> atoms_;
};

// The game's top-level forms carry their form name as window title.
inline constexpr std::string_view kPlayField = "Form1";
inline constexpr std::string_view kInkWindow = "Form2";
inline constexpr std::string_view kProbe = "Form4";
inline constexpr std::string_view kScorePanel = "Form5";

// One of the game's overlay windows above, as opposed to its menus and boxes.
bool isGameOverlay(const WindowInfo& w);
// One of the game's open popup menus: a mapped override-redirect window of that process that is
// none of its overlays. (The overlays are override-redirect too.)
bool isGamePopupMenu(const WindowInfo& w, pid_t pid);

// The game's window of that title (WM_CLASS "kurovane"; _NET_WM_PID == pid unless pid <= 0);
// the top-most one if several match. With mappedOnly, unmapped windows are ignored.
std::optional<WindowInfo> findGameWindow(XClient& x, std::string_view name, pid_t pid,
                                         bool mappedOnly = false);
std::optional<WindowInfo> waitForGameWindow(XClient& x, std::string_view name, pid_t pid,
                                            std::chrono::milliseconds timeout,
                                            bool mappedOnly = true);

// ---------------------------------------------------------------------------------------------
// The game under test

struct ExitStatus {
    bool exited = false; // ended by exit(); otherwise by a signal
    int code = 0;        // exit code when exited
    int signal = 0;      // signal number otherwise
    bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ExitStatus& s);

// The built game, as configured into the harness (empty when built without it).
std::filesystem::path defaultGameBinary();

// One run of the game in a folder of its own: the executable is copied there because the game
// keeps kurovane.ini beside itself. Prepare (writeIni, setEnv), then start().
class GameProcess {
  public:
    explicit GameProcess(std::string display, std::filesystem::path binary = defaultGameBinary());
    ~GameProcess(); // kills the process and removes the folder (unless keepFiles)
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    void writeIni(std::string_view text);
    std::optional<std::string> iniText() const; // nullopt when the file does not exist
    // Extra environment for the next start (e.g. QT_QPA_PLATFORM, QT_LOGGING_RULES).
    void setEnv(std::string name, std::string value);

    void start(const std::vector<std::string>& args = {});
    bool running();
    pid_t pid() const { return pid_; }
    void kill(int signal);
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    std::optional<ExitStatus> exitStatus() const { return status_; }

    std::optional<long> rssKb() const;         // VmRSS; nullopt once gone
    std::optional<long long> cpuTicks() const; // utime + stime in clock ticks

    std::string stdoutText() const;
    std::string stderrText() const;
    const std::filesystem::path& dir() const { return dir_; }       // everything of this run
    const std::filesystem::path& appDir() const { return appDir_; } // executable and INI
    std::filesystem::path executable() const { return appDir_ / "kurovane"; }
    std::filesystem::path iniPath() const { return appDir_ / "kurovane.ini"; }
    void keepFiles(bool keep) { keep_ = keep; }

  private:
    void reap(bool block);

    std::string display_;
    std::filesystem::path dir_;
    std::filesystem::path appDir_;
    std::filesystem::path home_;
    std::filesystem::path runtime_;
    std::map<std::string, std::string> env_;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    bool keep_ = false;
};

// ---------------------------------------------------------------------------------------------
// Holding the game still at a clean point

// The main thread's system call while the process is stopped: "7 <fds> <nfds> ..." for poll.
std::vector<std::string> mainThreadSyscall(pid_t pid);

// Stops the game (SIGSTOP) while its event loop waits for work (poll on more than one
// descriptor; a wait for one reply polls a single one). Every frame it made is then on its way
// to the server, and the next one will read the pointer afresh. False when no such moment came;
// the caller sends SIGCONT in either case once it has looked.
bool stopWhileIdle(GameProcess& game);

} // namespace kv::e2e
