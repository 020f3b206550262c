// End-to-end harness for Wayland sessions: a Wayland compositor started headless by the test,
// with the Xwayland it starts for X clients, pictures taken by the compositor itself (what a
// user would see, not what X believes), pointer input injected through the compositor where it
// has a way in, and native Wayland windows to put under or over the X windows.
//
// Every process is started in a process group of its own and stopped, group and all, by the
// destructors; each session keeps its sockets in a private 0700 runtime folder.
#pragma once

#include "xharness.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv::e2e {

enum class Compositor {
    Weston, // weston 10, headless backend, pixman renderer, desktop shell, --xwayland
    Sway,   // sway 1.7, headless wlroots backend, pixman, run as an unprivileged account
    Mutter, // mutter 43 --headless --wayland --virtual-monitor, in a dbus session of its own
    KWin,   // kwin_wayland 5.27 --virtual --xwayland, in a dbus session of its own
};
const char* compositorName(Compositor kind);

// Why this compositor cannot be started on this machine (its executable or a helper is
// missing), or nullopt when it can be tried. For GTEST_SKIP in tests that need one.
std::optional<std::string> compositorUnavailable(Compositor kind);

struct WaylandOptions {
    int width = 1280;
    int height = 800;
    // The desktop colour weston and sway are told to paint; mutter and KWin paint their own
    // (see WaylandSession::background()).
    Rgb background = Rgb::fromHex(0x204060);
    // weston's own panel, at the top of the screen as its desktop comes; off unless asked, as
    // its clock changes the pictures.
    bool westonPanel = false;
    std::chrono::milliseconds startTimeout = 30s;
};

class NativeWindow;

class WaylandSession {
public:
    explicit WaylandSession(Compositor kind, WaylandOptions options = {});
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    Compositor kind() const { return kind_; }
    const char* name() const { return compositorName(kind_); }
    const WaylandOptions& options() const { return options_; }

    // The compositor's Xwayland, already serving (the session keeps one connection open, so a
    // lazily started Xwayland is up and stays up between the test's own clients).
    const std::string& xDisplay() const { return xDisplay_; }
    // The X authority file clients need, empty when the server lets this user in without one.
    // An absolute socket path, usable as WAYLAND_DISPLAY from any XDG_RUNTIME_DIR.
    const std::filesystem::path& waylandSocket() const { return waylandSocket_; }
    const std::filesystem::path& runtimeDir() const { return runtimeDir_; }

    // DISPLAY, XAUTHORITY (when needed) and WAYLAND_DISPLAY for a client of this session.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;
    // Sets that environment on the game's next start, as a Wayland desktop would.
    void applyTo(GameProcess& game) const;
    // An X connection of the test to this session's Xwayland (XAUTHORITY is set for the
    // process when the server needs it).
    std::unique_ptr<XClient> connectX() const;

    bool running();                    // the compositor has not ended
    pid_t pid() const { return pid_; } // leads the process group of everything it started

    // The screen as the compositor shows it. weston: weston-screenshooter (the picture it
    // returns is the frame before the request, so two are taken and the second kept); sway:
    // grim; KWin: its ScreenShot2 service. withCursor asks for the pointer (grim -c, KWin's
    // include-cursor); sway draws it in software into every picture anyway (cursorArea()).
    bool canScreenshot() const { return canScreenshot(kind_); }
    static bool canScreenshot(Compositor kind) { return kind != Compositor::Mutter; }
    Image screenshot(bool withCursor = false);
    // The desktop colour where nothing is shown (read from a picture for mutter and KWin).
    Rgb background() const { return background_; }

    // Pointer input through the compositor, which X clients get as real device input. sway:
    // `swaymsg seat - cursor ...` with a virtual pointer device the session creates; KWin: its
    // fake-input protocol. weston and mutter have no way in for tests.
    bool canInjectPointer() const { return canInjectPointer(kind_); }
    static bool canInjectPointer(Compositor kind)
    {
        return kind == Compositor::Sway || kind == Compositor::KWin;
    }
    void movePointer(int x, int y);
    void buttonDown(unsigned button = 1);
    void buttonUp(unsigned button = 1);
    void click(unsigned button = 1);
    // Where the compositor draws the pointer into its pictures whether or not they ask for it
    // (sway's cursor is drawn in software): the area around the last injected position, which
    // a comparison of pictures must leave out. Empty where no pointer is drawn by itself.
    Rect cursorArea() const;

    // One swaymsg command (sway only); returns its output, throws when it fails.
    std::string swayCommand(const std::string& command);

    std::string logText() const; // the compositor's log, for failure messages

private:
    friend class NativeWindow;
    void startWeston();
    void startSway();
    void startMutter();
    void startKWin();
    void readAnnouncement(const std::filesystem::path& ready, const char* who);
    void injectPointer(const std::string& kwin, const std::string& sway);
    void connectXwayland();
    void waitForBackground();
    void startPointerHelper(const std::filesystem::path& exe, const char* what);
    void fakeInput(const std::string& command);
    void stop();
    std::vector<std::string> baseEnvironment() const;
    std::string runHelper(const std::filesystem::path& exe, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const char* what);

    Compositor kind_;
    WaylandOptions options_;
    std::filesystem::path dir_;        // everything of this session (0700)
    std::filesystem::path runtimeDir_; // XDG_RUNTIME_DIR of the compositor
    std::filesystem::path logPath_;
    std::filesystem::path waylandSocket_;
    std::filesystem::path xAuthority_;
    std::filesystem::path swaySocket_;
    std::string xDisplay_;
    std::string dbusAddress_; // mutter, KWin: their private session bus
    Rgb background_;
    pid_t pid_ = -1;        // the compositor (leader of its process group)
    pid_t pointerPid_ = -1; // sway: the virtual pointer client; KWin: the fake-input one
    int pointerStdin_ = -1; // its standard input; closing it ends the client
    std::filesystem::path pointerOut_;
    long pointerCommands_ = 0;           // KWin: commands sent to the fake-input client
    std::optional<Point> pointer_;       // sway: where the pointer was put last
    std::unique_ptr<XClient> keepAlive_; // outlives a lost server, like every XClient
};

struct NativeWindowOptions {
    int width = 400;
    int height = 300;
    Rgb colour = Rgb::fromHex(0xff8000); // opaque, one colour: the test finds it in a picture
    bool fullscreen = false;
    // Where to put it (sway: made floating and moved there). Other compositors place native
    // windows themselves: read rect() to know where it went.
    std::optional<Point> position;
    std::string appId = "kurovane-e2e-native";
};

// A native Wayland window of one colour (our own small xdg-shell client), shown once the
// constructor returns: its rectangle has been seen in a picture of the compositor when the
// session can take one.
class NativeWindow {
public:
    NativeWindow(WaylandSession& session, NativeWindowOptions options);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Where the compositor shows it: the bounding box of its colour in the last picture
    // (the whole screen for a full-screen window). Empty when the session has no pictures.
    const Rect& rect() const { return rect_; }
    bool running();
    void close();

private:
    WaylandSession& session_;
    NativeWindowOptions options_;
    std::filesystem::path outPath_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    Rect rect_;
};

// The bounding box of every pixel of exactly this colour; empty when there is none.
Rect boundingBoxOf(const Image& image, Rgb colour);
// Pixels that differ from colour inside area (clipped to the image).
long countOtherThan(const Image& image, Rgb colour, const Rect& area);

} // namespace kv::e2e
