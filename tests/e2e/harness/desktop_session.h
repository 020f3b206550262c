// The user's side of a desktop session on the private server: a window the user works in,
// activating it the way a user or a pager does, who has the keyboard, what the window manager
// lists and says about a window, and screen lockers. Xlib stays out of this header, as in
// xharness.h.
#pragma once

#include "xharness.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv::e2e {

// ---- The user's window ----

enum class UserWindowKind {
    OwnClient, // a plain window of a connection of the test's own (no event loop needed: it
               // takes the focus passively, input hint True and no WM_TAKE_FOCUS)
    Xterm,     // an xterm process (Debian's xterm), the program a user really runs
};
const char* nameOf(UserWindowKind kind);

// An ordinary application window, mapped where it asks to be (USPosition), and waited for
// until it is viewable and, under a window manager, managed (WM_STATE Normal). Destroyed, or
// its xterm ended, on destruction.
class UserWindow {
public:
    UserWindow(XvfbServer& server, UserWindowKind kind = UserWindowKind::OwnClient,
               Rect place = {200, 150, 640, 400}, std::string title = "user window",
               std::chrono::milliseconds timeout = 15s);
    ~UserWindow();
    UserWindow(const UserWindow&) = delete;
    UserWindow& operator=(const UserWindow&) = delete;

    WindowId id() const { return window_; } // the client window (the one with WM_STATE)
    UserWindowKind kind() const { return kind_; }
    pid_t pid() const { return pid_; } // the xterm's; the test's own for OwnClient

private:
    void release();

    UserWindowKind kind_;
    std::string title_;
    _XDisplay* dpy_ = nullptr; // OwnClient's connection
    pid_t child_ = -1;         // the xterm
    pid_t pid_ = -1;
    WindowId window_ = 0;
};

// ---- Focus and activation ----

// Whether a window manager runs: the root names a check window that names itself (EWMH).
bool windowManagerRuns(XClient& x);

// A timestamp of the server's clock, for requests that weigh times (activation).
unsigned long serverTime(XClient& x);

// Activates the window the way a user's pager or task bar does: under a window manager a
// _NET_ACTIVE_WINDOW client message with source 2 (pager) and a fresh server timestamp, so
// that no focus-stealing rule applies; without one, XRaiseWindow and XSetInputFocus, which is
// all there is on a bare server.
void activateWindow(XClient& x, WindowId client);

// The client window that holds the keyboard focus: the focus window or the nearest ancestor
// with WM_STATE, else its top-level (the root's child) when no window manager runs. 0 when the
// focus is None, PointerRoot or the root itself.
WindowId focusedClient(XClient& x);

// The focus as text for failure messages: "0x...  \"title\"" or "none".
std::string describeFocus(XClient& x);

// ---- What the window manager says ----

// _NET_CLIENT_LIST / _NET_CLIENT_LIST_STACKING of the root; nullopt when the window manager
// keeps no such list (or none runs).
std::optional<std::vector<WindowId>> clientList(XClient& x);
std::optional<std::vector<WindowId>> clientListStacking(XClient& x);

// A window's atom list properties as atom names, e.g. "_NET_WM_STATE_ABOVE",
// "_NET_WM_WINDOW_TYPE_NORMAL"; empty when unset.
std::vector<std::string> netWmState(XClient& x, WindowId w);
std::vector<std::string> windowTypes(XClient& x, WindowId w);

// ICCCM WM_STATE of a client window: 0 withdrawn, 1 normal, 3 iconic; nullopt when unset.
std::optional<long> wmState(XClient& x, WindowId w);

// ---- Stacking ----

// The mapped children of the root, bottom to top (what the server stacks).
std::vector<WindowInfo> mappedStack(XClient& x);
// The top-most of them that shows on the screen: InputOutput, and more than a line of pixels
// of it inside the screen. Window managers keep 1 x 1 windows off-screen and 1-pixel edge
// windows above everything; those cover nothing.
std::optional<WindowInfo> topMostMapped(XClient& x);
bool showsOnScreen(XClient& x, const WindowInfo& w);

// Whether another client holds an active grab: tries to grab and lets go at once (a grab of
// ours that succeeds sends the focused client a FocusOut/FocusIn pair of mode NotifyGrab).
bool keyboardGrabbed(XClient& x);
bool pointerGrabbed(XClient& x);

// ---- Screen lockers ----

enum class LockerKind {
    I3lock,               // i3lock -n -c 336699: one override-redirect full-screen window
    Xsecurelock,          // xsecurelock, XSECURELOCK_NO_COMPOSITE=1: its full-screen window
                          // is an override-redirect child of the root
    XsecurelockComposite, // xsecurelock as it comes: the lock lies in the Composite overlay
                          // window, and a root child 1 pixel inside each edge obscures the rest
};
const char* nameOf(LockerKind kind);

// A screen locker of the session, started and waited for until its lock window is mapped: the
// largest mapped root child of the locker's own connection, covering the screen but for at most
// a pixel at each edge. Stopped on destruction.
class ScreenLocker {
public:
    ScreenLocker(XvfbServer& server, LockerKind kind, std::chrono::milliseconds timeout = 15s);
    ~ScreenLocker();
    ScreenLocker(const ScreenLocker&) = delete;
    ScreenLocker& operator=(const ScreenLocker&) = delete;

    pid_t pid() const { return pid_; }
    WindowId window() const { return window_; } // the lock window, a child of the root
    // Whether the locker keeps its lock in the Composite overlay window (above every child of
    // the root, out of reach of XQueryTree and of anyone's restacking).
    bool running();
    void stop(); // ends it (SIGTERM) and waits until its lock window is gone
    std::string log() const;

private:
    XvfbServer& server_;
    LockerKind kind_;
    pid_t pid_ = -1;
    WindowId window_ = 0;
    std::filesystem::path log_;
};

} // namespace kv::e2e
