/*
 * Puts a user's window or a screen locker on the private X server and answers questions about
 * focus, window manager state, stacking and grabs by asking the server afresh on each call. The
 * property readers share one reader of 32-bit items, which turns a missing or mistyped property
 * into nullopt, so callers need not tell a vanished window from an unset property. Both window
 * classes follow one course: start the client, poll over a short-lived connection until its window
 * is up, and throw after cleaning up if it never is. Activation and focus lookup first work out
 * whether a window manager is there, since a bare server needs other requests.
 */
#include "harness/desktop_session.h"

#include "harness/xlib_detail.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kv::e2e {

namespace {

// A property of 32-bit items (windows, atoms, cardinals) of that type; nullopt when it is
// missing or of another type or format.
std::optional<std::vector<unsigned long>> longs(Display* d, Window w, Atom property, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The window may belong to another client and vanish at any moment; the trap turns the
    // resulting X error into nullopt below.
    XErrorTrap trap(d);
    // The length counts 32-bit units, so at most 65536 items are read; a longer property is cut
    // there, as the bytes left over in after are not looked at.
    const int rc = XGetWindowProperty(d, w, property, 0, 1L << 16, False, type, &actual, &format,
                                      &count, &after, &data);
    // Takes ownership before the checks, so the early return frees the buffer too.
    detail::XPtr<unsigned char> owned(data);
    if (trap.error() != 0 || rc != Success || actual != type || format != 32)
        return std::nullopt;
    // Xlib hands 32-bit items over as longs, sign-extended on 64-bit systems.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    // For example, 0x80000001 can arrive as 0xFFFFFFFF80000001; the mask brings it back, so that
    // comparisons with window ids and atoms hold.
    std::vector<unsigned long> out;
    for (unsigned long i = 0; i < count; ++i)
        out.push_back(values[i] & 0xFFFFFFFFul);
    return out;
}

std::vector<std::string> atomNames(XClient& x, WindowId w, const char* property)
{
    std::vector<std::string> out;
    const auto atoms = longs(x.display(), w, x.atom(property), XA_ATOM);
    if (!atoms)
        return out;
    for (unsigned long a : *atoms) {
        // An atom unknown to the server raises BadAtom and yields a null name; the trap absorbs
        // the error and the entry is left out, so the result can be shorter than the property.
        XErrorTrap trap(x.display());
        char* name = XGetAtomName(x.display(), a);
        if (name) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

// Sends a request to the window manager in the EWMH manner: the event goes to the root, while its
// window field names the window it is about. The two substructure masks deliver it to the client
// that redirects the root's children, which is the window manager.
void sendToRoot(XClient& x, WindowId about, const char* message, std::vector<long> data)
{
    Display* d = x.display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = x.atom(message);
    e.xclient.format = 32;
    // A format 32 message carries exactly five longs; further items are dropped and those not
    // given stay 0 from the initialiser.
    for (std::size_t i = 0; i < data.size() && i < 5; ++i)
        e.xclient.data.l[i] = data[i];
    XSendEvent(d, x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
}

std::string hex(unsigned long id)
{
    std::ostringstream s;
    s << "0x" << std::hex << id;
    return s.str();
}

} // namespace

// ---- The user's window ----

const char* nameOf(UserWindowKind kind)
{
    return kind == UserWindowKind::Xterm ? "xterm" : "own client";
}

UserWindow::UserWindow(XvfbServer& server, UserWindowKind kind, Rect place, std::string title,
                       std::chrono::milliseconds timeout)
    : kind_(kind), title_(std::move(title))
{
    XClient x(server.display());
    // Settled once, before the window exists: it decides below whether being mapped is enough or
    // WM_STATE must be Normal too.
    const bool managed = windowManagerRuns(x);
    if (kind == UserWindowKind::OwnClient) {
        // The window lives on a connection of its own, because x closes at the end of the
        // constructor and the server destroys a client's windows with its connection.
        dpy_ = XOpenDisplay(server.display().c_str());
        if (!dpy_)
            throw XError("cannot open X display " + server.display());
        const Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), place.x, place.y,
                                             unsigned(place.w), unsigned(place.h), 0, 0, 0xffffff);
        window_ = w;
        pid_ = ::getpid();
        XSizeHints size{};
        // Marks the geometry as chosen by the user, which window managers generally honour instead
        // of placing the window themselves.
        size.flags = USPosition | USSize;
        size.x = place.x;
        size.y = place.y;
        size.width = place.w;
        size.height = place.h;
        XWMHints wm{};
        wm.flags = InputHint | StateHint;
        wm.input = True;
        wm.initial_state = NormalState;
        XClassHint cls{const_cast<char*>("userwindow"), const_cast<char*>("UserWindow")};
        XTextProperty name{};
        char* text = title_.data();
        Xutf8TextListToTextProperty(dpy_, &text, 1, XUTF8StringStyle, &name);
        // Zeroed and filled to at most 255 bytes, so the name stays terminated even if it is cut.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        char* hostText = host;
        XTextProperty machine{};
        XStringListToTextProperty(&hostText, 1, &machine);
        XSetWMProperties(dpy_, w, &name, &name, nullptr, 0, &size, &wm, &cls);
        // EWMH wants WM_CLIENT_MACHINE beside _NET_WM_PID, since a pid means something only on its
        // own host.
        XSetWMClientMachine(dpy_, w, &machine);
        XFree(name.value);
        XFree(machine.value);
        // Xlib reads format 32 data as an array of long, so the pid has to be widened first;
        // passing the address of a pid_t would make it read past the end.
        const long pid = pid_;
        XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        const Atom normal = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&normal), 1);
        XMapWindow(dpy_, w);
        XSync(dpy_, False);
    } else {
        ProgramLaunch launch;
        launch.path = systemProgram("xterm", "xterm");
        // Columns and rows from the size in pixels of the fixed 6x13 font, roughly. It runs
        // cat, which reads the terminal and so ends when xterm goes and the terminal hangs up:
        // a sleep in its place once outlived its xterm.
        const std::string geometry = std::to_string(std::max(place.w / 6, 10)) + "x" +
                                     std::to_string(std::max(place.h / 13, 3)) + "+" +
                                     std::to_string(place.x) + "+" + std::to_string(place.y);
        // The default place of 640 x 400 at 200,150 gives 106x30+200+150; the minimum of 10
        // columns and 3 rows keeps a tiny rectangle usable. The -e option must come last, as xterm
        // takes everything after it as the command to run.
        launch.argv = {"xterm",  "-T",   title_,
                       "-n",     title_, "-geometry",
                       geometry, "-e",   systemProgram("cat", "coreutils").string()};
        launch.env = server.sessionEnvironment();
        launch.cwd = server.sessionHome();
        // Counts across all instances in the process, so that several xterms on one server write
        // separate logs.
        static std::atomic<int> terminals{0};
        launch.log = server.workDir() / ("xterm-" + std::to_string(++terminals) + ".log");
        child_ = pid_ = startProgram(launch);
    }

    const bool up = x.waitFor(
        [&] {
            // The xterm creates its window in its own time, so each poll searches for it by pid
            // and title until it is found. If the process has ended, true stops the wait early
            // with window_ still 0, which the check after the wait treats as failure.
            if (kind_ == UserWindowKind::Xterm && window_ == 0) {
                if (programEnded(child_))
                    return true;
                const auto found = x.findWindows([&](const WindowInfo& w) {
                    return w.pid == static_cast<long>(pid_) && w.name() == title_;
                });
                if (found.empty())
                    return false;
                window_ = found.front().id;
            }
            const auto info = x.windowInfo(window_);
            return info && info->mapped && (!managed || wmState(x, window_) == 1L);
        },
        timeout);
    if (!up || window_ == 0) {
        const std::string what = std::string(nameOf(kind_)) + " window \"" + title_ + "\"";
        // A destructor does not run for an object whose constructor throws, so the connection or
        // the xterm must be released here.
        release();
        throw std::runtime_error(what + (managed ? " was not managed" : " was not mapped") +
                                 " in time");
    }
}

UserWindow::~UserWindow()
{
    release();
}

// Can be called repeatedly: each resource is marked as gone once released. Only child_ leads to a
// process being stopped; pid_ may be the test's own process.
void UserWindow::release()
{
    if (dpy_) {
        XCloseDisplay(dpy_); // takes the window with it
        dpy_ = nullptr;
    }
    if (child_ > 0) {
        stopProgram(child_, std::chrono::seconds(3));
        child_ = -1;
    }
}

// ---- Focus and activation ----

bool windowManagerRuns(XClient& x)
{
    Display* d = x.display();
    const Atom check = x.atom("_NET_SUPPORTING_WM_CHECK");
    const auto w = longs(d, x.root(), check, XA_WINDOW);
    if (!w || w->empty())
        return false;
    // The root property can outlive a window manager that died. Its check window cannot, so
    // reading the same property from that window, and finding its own id there, tells a live
    // manager from a leftover.
    const auto self = longs(d, w->front(), check, XA_WINDOW);
    return self && !self->empty() && self->front() == w->front();
}

unsigned long serverTime(XClient& x)
{
    // A zero-length append to a window of ours makes the server send a PropertyNotify with
    // its current time.
    Display* d = x.display();
    const Window w = XCreateSimpleWindow(d, x.root(), -10, -10, 1, 1, 0, 0, 0);
    // Must come before the property change, or no event would be sent and XWindowEvent would block
    // for good.
    XSelectInput(d, w, PropertyChangeMask);
    const Atom a = x.atom("_KUROVANE_E2E_TIMESTAMP");
    XChangeProperty(d, w, a, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XEvent e{};
    XWindowEvent(d, w, PropertyChangeMask, &e);
    XDestroyWindow(d, w);
    XSync(d, False);
    return e.xproperty.time;
}

void activateWindow(XClient& x, WindowId client)
{
    Display* d = x.display();
    if (windowManagerRuns(x)) {
        const auto active = longs(d, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
        // The third item of the message is the requestor's currently active window as EWMH defines
        // it, 0 when there is none.
        const long current = active && !active->empty() ? long(active->front()) : 0;
        sendToRoot(x, client, "_NET_ACTIVE_WINDOW", {2, long(serverTime(x)), current});
    } else {
        XRaiseWindow(d, client);
        // The window has to be viewable by now, as the server answers this request with BadMatch
        // otherwise.
        XSetInputFocus(d, client, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
    }
}

WindowId focusedClient(XClient& x)
{
    Display* d = x.display();
    XErrorTrap trap(d);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == x.root())
        return 0;
    const Atom state = x.atom("WM_STATE");
    // Climbs from the focus window towards the root, because toolkits often focus a child of the
    // client window. With root > frame > client > child and the focus on child, it passes child
    // and returns client, which has WM_STATE.
    for (Window w = focus; w != 0 && w != x.root();) {
        if (detail::getProperty(d, w, state))
            return w;
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // The window went away during the climb; the original focus window is the best answer
        // left.
        if (!XQueryTree(d, w, &rootReturn, &parent, &children, &count))
            return focus;
        if (children)
            XFree(children);
        if (parent == x.root()) {
            // A root child without WM_STATE: the client itself on a bare server, else a
            // window manager's frame or one of its own windows: look for the client inside.
            const auto info = x.windowInfo(w);
            return info ? info->id : w;
        }
        w = parent;
    }
    return focus;
}

std::string describeFocus(XClient& x)
{
    const WindowId w = focusedClient(x);
    if (w == 0) {
        // focusedClient folds None, PointerRoot and the root into 0, so the focus is asked for
        // again to name which one it is.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x.display(), &focus, &revert);
        return focus == PointerRoot ? "PointerRoot" : focus == None ? "none" : "the root";
    }
    const auto info = x.windowInfo(w);
    return hex(w) + " \"" + (info ? info->name() : std::string("?")) + "\"";
}

// ---- What the window manager says ----

std::optional<std::vector<WindowId>> clientList(XClient& x)
{
    // A list that exists but holds no windows comes back as an empty vector, distinct from
    // nullopt.
    return longs(x.display(), x.root(), x.atom("_NET_CLIENT_LIST"), XA_WINDOW);
}

std::optional<std::vector<WindowId>> clientListStacking(XClient& x)
{
    return longs(x.display(), x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
}

std::vector<std::string> netWmState(XClient& x, WindowId w)
{
    return atomNames(x, w, "_NET_WM_STATE");
}

std::vector<std::string> windowTypes(XClient& x, WindowId w)
{
    return atomNames(x, w, "_NET_WM_WINDOW_TYPE");
}

std::optional<long> wmState(XClient& x, WindowId w)
{
    const Atom state = x.atom("WM_STATE");
    // WM_STATE is both the name and the type of this property. Its first item is the state; the
    // icon window that follows is ignored.
    const auto v = longs(x.display(), w, state, state);
    if (!v || v->empty())
        return std::nullopt;
    return long(v->front());
}

// ---- Stacking ----

std::vector<WindowInfo> mappedStack(XClient& x)
{
    std::vector<WindowInfo> out;
    for (WindowInfo& w : x.topLevelWindows())
        if (w.mapped)
            out.push_back(std::move(w));
    return out;
}

bool showsOnScreen(XClient& x, const WindowInfo& w)
{
    // Clipping comes first, so a 100 x 100 window at x = -99 counts as 1 pixel wide and does not
    // show, just like a 1-pixel strip along an edge.
    const Rect visible = w.geometry.intersected({0, 0, x.screenWidth(), x.screenHeight()});
    return w.mapped && !w.inputOnly && visible.w > 1 && visible.h > 1;
}

std::optional<WindowInfo> topMostMapped(XClient& x)
{
    // The stack runs from bottom to top, so the search goes backwards and stops at the first
    // window that shows.
    auto stack = mappedStack(x);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (showsOnScreen(x, *it))
            return *it;
    return std::nullopt;
}

bool keyboardGrabbed(XClient& x)
{
    Display* d = x.display();
    // The root is always viewable and CurrentTime is never stale, so neither can make the grab
    // fail. A grab held by x itself would not be reported: the server lets the same client grab
    // again, and the release below would end it.
    const int rc = XGrabKeyboard(d, x.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (rc == GrabSuccess)
        XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return rc == AlreadyGrabbed || rc == GrabFrozen;
}

bool pointerGrabbed(XClient& x)
{
    Display* d = x.display();
    const int rc =
        XGrabPointer(d, x.root(), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    // Lets go at once, and the sync after it makes sure the server has handled the release before
    // the caller goes on.
    if (rc == GrabSuccess)
        XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return rc == AlreadyGrabbed || rc == GrabFrozen;
}

// ---- Screen lockers ----

const char* nameOf(LockerKind kind)
{
    switch (kind) {
    case LockerKind::I3lock:
        return "i3lock";
    case LockerKind::Xsecurelock:
        return "xsecurelock";
    case LockerKind::XsecurelockComposite:
        return "xsecurelock-composite";
    }
    return "?";
}

// Keeps a reference to the server for stop(), so the server must outlive the locker.
ScreenLocker::ScreenLocker(XvfbServer& server, LockerKind kind, std::chrono::milliseconds timeout)
    : server_(server), kind_(kind)
{
    ProgramLaunch launch;
    launch.env = server.sessionEnvironment();
    launch.cwd = server.sessionHome();
    log_ = launch.log = server.workDir() / (std::string(nameOf(kind)) + ".log");
    if (kind == LockerKind::I3lock) {
        launch.path = systemProgram("i3lock", "i3lock");
        // -n: stay in the foreground, so the process is the lock.
        launch.argv = {"i3lock", "-n", "-c", "336699"};
    } else {
        launch.path = systemProgram("xsecurelock", "xsecurelock");
        launch.argv = {"xsecurelock"};
        if (kind == LockerKind::Xsecurelock)
            launch.env.push_back("XSECURELOCK_NO_COMPOSITE=1");
    }
    pid_ = startProgram(launch);

    XClient x(server.display());
    const int sw = x.screenWidth(), sh = x.screenHeight();
    bool ended = false;
    // The result of the wait is not needed: window_ and ended tell afterwards which of success,
    // early end or timeout it was.
    x.waitFor(
        [&] {
            if ((ended = programEnded(pid_)))
                return true;
            long long largest = 0;
            for (const WindowInfo& w : mappedStack(x)) {
                const Rect& g = w.geometry;
                // On a 1280 x 800 screen a window of 1278 x 798 at 1,1 still covers: its right
                // edge is 1279 and its bottom edge 799, just at the limits.
                const bool covers =
                    g.x <= 1 && g.y <= 1 && g.right() >= sw - 1 && g.bottom() >= sh - 1;
                // The area is computed in long long to rule out int overflow. The owner check
                // keeps out full-screen windows of other clients.
                if (covers && 1LL * g.w * g.h > largest && x.windowOwnerPid(w.frame) == pid_) {
                    largest = 1LL * g.w * g.h;
                    window_ = w.frame;
                }
            }
            return window_ != 0;
        },
        timeout);
    if (window_ == 0) {
        // Clears the pid so that stop() does not try to end a process that has already gone.
        if (ended)
            pid_ = -1;
        const std::string text = log();
        stop();
        throw std::runtime_error(std::string(nameOf(kind)) +
                                 (ended ? " ended" : " mapped no lock window in time") +
                                 "\n--- its log ---\n" + text);
    }
}

ScreenLocker::~ScreenLocker()
{
    stop();
}

// Tells whether the locker process is still alive. Once its end has been noticed pid_ becomes -1,
// so later calls return false without asking again.
bool ScreenLocker::running()
{
    if (pid_ > 0 && programEnded(pid_))
        pid_ = -1;
    return pid_ > 0;
}

void ScreenLocker::stop()
{
    if (pid_ > 0)
        stopProgram(pid_, std::chrono::seconds(3));
    pid_ = -1;
    // The wait needs a connection only if a lock window was found; a failed start skips it.
    // Clearing window_ makes a second stop(), such as the destructor's after an explicit one, do
    // nothing.
    if (window_ != 0) {
        XClient x(server_.display());
        x.waitFor([&] { return !x.windowInfo(window_).has_value(); }, std::chrono::seconds(5));
        window_ = 0;
    }
}

std::string ScreenLocker::log() const
{
    return readFile(log_);
}

} // namespace kv::e2e
