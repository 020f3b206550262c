// The X client of the tests: input through XTest, the windows, their shapes and pixels, and what
// the server says about its clients. Xlib stays out of this header (see x_error_trap.h).
#pragma once

#include "harness/region.h"
#include "harness/x_error_trap.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;
struct _XImage;

namespace kv::e2e {

using WindowId = unsigned long;  // an X resource id (XID)
using KeySymbol = unsigned long; // an X keysym, e.g. XK_Return from <X11/keysym.h>
using namespace std::chrono_literals;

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
    // Whether the cursor that the server shows now has any pixel that is not transparent
    // (XFixes): false while a program hides it with a blank cursor of its own.
    bool cursorShows();

    // Children of the root, bottom to top. Windows that vanish while being read are left out.
    std::vector<WindowInfo> topLevelWindows();
    std::vector<WindowInfo> findWindows(const std::function<bool(const WindowInfo&)>& predicate);
    std::optional<WindowInfo> windowInfo(WindowId window);
    // Whether the window shows (it and its ancestors mapped); nothing when it does not exist.
    std::optional<bool> viewable(WindowId window);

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

// Counts the changes of the root's children's places and stacking from its making on: a
// desktop on which nobody does anything settles and changes nothing.
class RootChangeCounter {
public:
    explicit RootChangeCounter(XClient& x); // on a connection of its own to x's server
    ~RootChangeCounter();
    RootChangeCounter(const RootChangeCounter&) = delete;
    RootChangeCounter& operator=(const RootChangeCounter&) = delete;

    // Those reported so far.
    int count();

private:
    _XDisplay* dpy_ = nullptr;
    int count_ = 0;
};

} // namespace kv::e2e
