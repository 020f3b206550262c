/*
 * Drives an X server with synthetic XTest input and reads back what it shows: windows, shapes,
 * pixels, cursor and per-client resources. Window lookups build on one another: topLevelWindows()
 * lists the root's children, describe() reads each one and findClient() picks the client window
 * below it. Requests about windows that may vanish run under an ErrorTrap, whose error() makes a
 * round trip before it answers. A lost connection sets lost_ through Xlib's exit hook, and
 * checkAlive(), called around requests, turns that flag into XConnectionLost. A separate class
 * counts configure and restack events on a second connection.
 */
#include "harness/x_client.h"
#include "harness/processes.h"
#include "harness/xlib_detail.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <bit>
#include <deque>

namespace kv::e2e {

using namespace detail;
using ErrorTrap = XErrorTrap;

// A constructor that throws never reaches its destructor, so each failure after the open closes
// the display by hand.
XClient::XClient(const std::string& display)
{
    installHandlers();
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_)
        throw XError("cannot open X display " + display);
    // The hook keeps the address of lost_, so this object has to stay in place for as long as the
    // connection is open. It is set before the first extension query so that a loss during that
    // query is already recorded.
    XSetIOErrorExitHandler(dpy_, markLost, &lost_);
    root_ = DefaultRootWindow(dpy_);
    int event, error, major, minor;
    if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) {
        XCloseDisplay(dpy_);
        throw XError("X display " + display + " has no XTEST extension");
    }
    if (!XShapeQueryExtension(dpy_, &event, &error)) {
        XCloseDisplay(dpy_);
        throw XError("X display " + display + " has no SHAPE extension");
    }
}

XClient::~XClient()
{
    if (dpy_)
        XCloseDisplay(dpy_);
}

// Only reads the flag and sends nothing. A loss that no request has run into yet goes unnoticed
// here, which is why callers check again after a round trip.
void XClient::checkAlive() const
{
    if (lost_)
        throw XConnectionLost("the X server has gone");
}

// Comes from the data Xlib received when connecting, so it costs no request.
int XClient::screenWidth() const
{
    return DisplayWidth(dpy_, DefaultScreen(dpy_));
}
int XClient::screenHeight() const
{
    return DisplayHeight(dpy_, DefaultScreen(dpy_));
}

bool XClient::connected()
{
    // The round trip makes Xlib notice a dead socket and run markLost, so lost_ can change between
    // this test and the return. Once it is set, the connection is not used again here.
    if (!lost_)
        XSync(dpy_, False);
    return !lost_;
}

void XClient::sync()
{
    checkAlive();
    // False keeps queued events. The second check is needed because the round trip itself may be
    // what discovers the loss.
    XSync(dpy_, False);
    checkAlive();
}

unsigned long XClient::atom(const char* name)
{
    auto it = atoms_.find(name);
    if (it != atoms_.end())
        return it->second;
    checkAlive();
    const Atom a = XInternAtom(dpy_, name, False);
    // Checked before the insert, so the result of a request that failed with the connection never
    // enters the cache. Atoms keep their value for the server's lifetime, so entries need no
    // refresh.
    checkAlive();
    atoms_.emplace(name, a);
    return a;
}

void XClient::setResources(const std::string& text)
{
    checkAlive();
    // PropModeReplace drops the former text as a whole; nothing is merged. Xlib reads this
    // property when a program opens its display, so set it before starting the program that should
    // see it.
    XChangeProperty(dpy_, root_, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    sync();
}

void XClient::movePointer(int x, int y)
{
    checkAlive();
    // Coordinates are absolute on the default screen. The last argument of the XTest calls is a
    // delay in milliseconds; CurrentTime is 0, so the event is issued at once.
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
    sync();
}

// The button stays down in the server until buttonUp(), so a drag is buttonDown(), some
// movePointer() calls, then buttonUp().
void XClient::buttonDown(unsigned button)
{
    checkAlive();
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    sync();
}

void XClient::buttonUp(unsigned button)
{
    checkAlive();
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    sync();
}

// Each half ends in its own sync, so the server has processed the press before the release is
// sent.
void XClient::click(unsigned button)
{
    buttonDown(button);
    buttonUp(button);
}

// Finds the key that carries the keysym and reports through needsShift whether the plain key would
// give something else. Throws when the current keymap has no such key.
unsigned XClient::keycodeFor(KeySymbol keysym, bool& needsShift)
{
    checkAlive();
    const KeyCode code = XKeysymToKeycode(dpy_, keysym);
    if (code == 0) {
        const char* name = XKeysymToString(keysym);
        throw XError(std::string("no key produces keysym ") + (name ? name : "?"));
    }
    // Compares shift levels 0 and 1 of the first group. For XK_A on a key with a and A, level 0
    // gives a and level 1 gives A, so the result is true; for XK_a level 0 already matches and it
    // is false. A keysym found on neither level also gives false.
    needsShift = XkbKeycodeToKeysym(dpy_, code, 0, 0) != keysym &&
                 XkbKeycodeToKeysym(dpy_, code, 0, 1) == keysym;
    return code;
}

// Presses the bare key and drops the shift answer. For a shifted keysym the caller holds Shift
// with a keyDown() of its own.
void XClient::keyDown(KeySymbol keysym)
{
    bool shift = false;
    const unsigned code = keycodeFor(keysym, shift);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    sync();
}

void XClient::keyUp(KeySymbol keysym)
{
    bool shift = false;
    const unsigned code = keycodeFor(keysym, shift);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    sync();
}

void XClient::pressKey(KeySymbol keysym)
{
    bool shift = false;
    const unsigned code = keycodeFor(keysym, shift);
    // Keycode 0 means that no Shift is pressed, either because none is needed or because the
    // keymap has no left Shift key.
    const unsigned shiftCode = shift ? XKeysymToKeycode(dpy_, XK_Shift_L) : 0;
    if (shiftCode)
        XTestFakeKeyEvent(dpy_, shiftCode, True, CurrentTime);
    // The order matters: Shift goes down before the key and up after it, so both key events carry
    // the modifier. The four events are sent together and one sync at the end waits for them.
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (shiftCode)
        XTestFakeKeyEvent(dpy_, shiftCode, False, CurrentTime);
    sync();
}

Point XClient::pointer()
{
    checkAlive();
    Window rootReturn, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, root_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    // rx and ry start at 0, so without this check a lost connection would pass for a pointer in
    // the top left corner.
    checkAlive();
    return {rx, ry};
}

bool XClient::cursorShows()
{
    checkAlive();
    XFixesCursorImage* image = XFixesGetCursorImage(dpy_);
    // A null image can also come from a lost connection; checking that first gives the caller
    // XConnectionLost rather than the XFixes message.
    checkAlive();
    if (!image)
        throw XError("the X server gave no cursor image (XFixes)");
    bool opaque = false;
    // Alpha in the top byte of each pixel (unsigned long, whatever its width).
    for (long i = 0; i < long(image->width) * long(image->height) && !opaque; ++i)
        opaque = ((image->pixels[i] >> 24) & 0xFF) != 0;
    XFree(image);
    return opaque;
}

WindowId XClient::findClient(WindowId frame)
{
    // Like xprop's client lookup: the window a WM manages carries WM_STATE; under a WM it sits
    // somewhere below the frame, without one the root's child is the client itself.
    const Atom wmState = atom("WM_STATE");
    // Breadth first, starting with the frame itself, so the window nearest to the frame wins when
    // several carry WM_STATE. Errors from windows that vanish during the walk are caught by the
    // trap the caller, describe(), holds.
    std::deque<Window> queue{frame};
    while (!queue.empty()) {
        const Window w = queue.front();
        queue.pop_front();
        if (getProperty(dpy_, w, wmState))
            return w;
        Window rootReturn, parent, *children = nullptr;
        unsigned n = 0;
        // A window that can no longer be queried adds no children, and the walk goes on with the
        // rest of the queue.
        if (XQueryTree(dpy_, w, &rootReturn, &parent, &children, &n)) {
            queue.insert(queue.end(), children, children + n);
            if (children)
                XFree(children);
        }
    }
    return frame;
}

// Converts by the property's type: STRING is Latin-1, COMPOUND_TEXT goes through Xlib, and other
// 8-bit data is returned byte for byte. A missing property or one of another format gives an empty
// string.
std::string XClient::readTextProperty(WindowId w, unsigned long property)
{
    auto p = getProperty(dpy_, w, property);
    if (!p || p->format != 8)
        return {};
    const auto* bytes = p->data.get();
    if (p->type == XA_STRING)
        return latin1ToUtf8(bytes, p->count);
    if (p->type == atom("COMPOUND_TEXT")) {
        // tp only borrows the bytes; p still owns them and frees them on return.
        XTextProperty tp{p->data.get(), p->type, p->format, p->count};
        char** list = nullptr;
        int n = 0;
        std::string out;
        // Negative results are failures. A positive one counts characters that could not be
        // converted, yet still delivers a list, so it is accepted. Only the first string of the
        // list is used.
        if (Xutf8TextPropertyToTextList(dpy_, &tp, &list, &n) >= Success && n > 0)
            out = list[0];
        if (list)
            XFreeStringList(list);
        return out;
    }
    return std::string(reinterpret_cast<const char*>(bytes), p->count); // UTF8_STRING
}

std::optional<WindowInfo> XClient::describe(WindowId frame)
{
    ErrorTrap trap(dpy_);
    XWindowAttributes fa;
    if (!XGetWindowAttributes(dpy_, frame, &fa))
        return std::nullopt;
    WindowInfo info;
    info.frame = frame;
    info.id = findClient(frame);
    // When the frame is the client itself, the attributes already read serve for both and no
    // second request is made.
    XWindowAttributes ca = fa;
    if (info.id != frame && !XGetWindowAttributes(dpy_, info.id, &ca))
        return std::nullopt;
    int rx = 0, ry = 0;
    Window child;
    // Maps the client's own origin to root coordinates, which accounts for the offsets of all
    // windows between it and the root.
    XTranslateCoordinates(dpy_, info.id, root_, 0, 0, &rx, &ry, &child);
    info.geometry = {rx, ry, ca.width, ca.height};
    info.mapped = fa.map_state == IsViewable && ca.map_state == IsViewable;
    info.overrideRedirect = fa.override_redirect;
    info.inputOnly = fa.c_class == InputOnly;
    info.wmName = readTextProperty(info.id, XA_WM_NAME);
    info.netWmName = readTextProperty(info.id, atom("_NET_WM_NAME"));
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(dpy_, info.id, &hint)) {
        info.resName = hint.res_name ? hint.res_name : "";
        info.resClass = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    // Xlib hands out 32-bit format items as an array of long, even where long has 64 bits, hence
    // the cast to long*. Type, format and count are checked first because any client can write
    // this property.
    if (auto p = getProperty(dpy_, info.id, atom("_NET_WM_PID"));
        p && p->type == XA_CARDINAL && p->format == 32 && p->count >= 1)
        info.pid = reinterpret_cast<long*>(p->data.get())[0];
    // One check at the end covers every request above. If the window went away halfway, the partly
    // filled info is dropped as a whole.
    if (trap.error() != 0)
        return std::nullopt; // destroyed while we looked at it
    return info;
}

std::vector<WindowInfo> XClient::topLevelWindows()
{
    checkAlive();
    Window rootReturn, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, root_, &rootReturn, &parent, &children, &n)) {
        checkAlive();
        throw XError("XQueryTree on the root failed");
    }
    // Copied so that Xlib's array can be freed before describe(), which may throw, runs for each
    // window.
    std::vector<Window> frames(children, children + n);
    if (children)
        XFree(children);
    std::vector<WindowInfo> out;
    for (Window w : frames)
        if (auto info = describe(w))
            out.push_back(std::move(*info));
    // With a dead connection each describe() may just return nothing, so this check keeps a short
    // list from passing for a true one.
    checkAlive();
    return out;
}

std::vector<WindowInfo>
XClient::findWindows(const std::function<bool(const WindowInfo&)>& predicate)
{
    std::vector<WindowInfo> out;
    for (WindowInfo& w : topLevelWindows())
        if (predicate(w))
            out.push_back(std::move(w));
    return out;
}

std::optional<WindowInfo> XClient::windowInfo(WindowId window)
{
    // Scans afresh on each call and matches the client or its frame. A window that is neither,
    // such as a child widget, gives nothing even though it exists.
    for (WindowInfo& w : topLevelWindows())
        if (w.id == window || w.frame == window)
            return std::move(w);
    return std::nullopt;
}

std::optional<bool> XClient::viewable(WindowId window)
{
    checkAlive();
    ErrorTrap trap(dpy_);
    XWindowAttributes a;
    const bool found = XGetWindowAttributes(dpy_, window, &a);
    // error() synchronises first, so an error still on its way is seen before the attributes are
    // used.
    if (trap.error() != 0 || !found) {
        checkAlive();
        return std::nullopt;
    }
    return a.map_state == IsViewable;
}

WindowShape XClient::shapeRectangles(WindowId window)
{
    checkAlive();
    ErrorTrap trap(dpy_);
    WindowShape shape;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, window, &a)) {
        checkAlive();
        throw XError("no such window");
    }
    // The bounding shape covers the border too; our windows have none, but stay exact.
    const int bw = a.border_width;
    // In window coordinates the origin lies inside the border. A 100x50 window with a border of 2
    // gives {-2, -2, 104, 54}.
    shape.extent = {-bw, -bw, a.width + 2 * bw, a.height + 2 * bw};
    // XShapeGetRectangles answers an unshaped window with its default rectangle, so only
    // QueryExtents tells "no shape" from "a shape as large as the window".
    Bool bShaped = False, cShaped = False;
    int xb, yb, xc, yc;
    unsigned wb, hb, wc, hc;
    XShapeQueryExtents(dpy_, window, &bShaped, &xb, &yb, &wb, &hb, &cShaped, &xc, &yc, &wc, &hc);
    // Only the bounding shape decides; the clip shape's answer is read because the call returns
    // both, and then ignored.
    shape.shaped = bShaped;
    int count = 0, ordering = 0;
    XPtr<XRectangle> rects(XShapeGetRectangles(dpy_, window, ShapeBounding, &count, &ordering));
    if (const int code = trap.error()) {
        checkAlive();
        throw XError("reading the shape of a window failed: " + errorName(dpy_, code));
    }
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects.get()[i];
        shape.serverRects.push_back({r.x, r.y, r.width, r.height});
    }
    if (!shape.shaped) {
        shape.rects = {shape.extent};
        return shape;
    }
    // The server keeps the shape as given, parts outside the window included (a mask placed
    // outside the window is how "show nothing" is done); only the part inside shows.
    for (const Rect& r : shape.serverRects) {
        // For a borderless 100x50 window with the single mask rectangle {200, 200, 1, 1}, the
        // intersection is empty, rects stays empty and nothingShows() is true, while serverRects
        // still holds the mask.
        const Rect clipped = r.intersected(shape.extent);
        if (!clipped.empty())
            shape.rects.push_back(clipped);
    }
    return shape;
}

XImage* XClient::getImage(WindowId window, const Rect& area)
{
    ErrorTrap trap(dpy_);
    XImage* img = XGetImage(dpy_, window, area.x, area.y, unsigned(area.w), unsigned(area.h),
                            AllPlanes, ZPixmap);
    const int code = trap.error();
    // An image that arrived along with a trapped error is destroyed too, so the caller owns an
    // image only on a normal return.
    if (!img || code) {
        if (img)
            XDestroyImage(img);
        checkAlive();
        throw XError("XGetImage failed (window not viewable, or area outside it): " +
                     errorName(dpy_, code));
    }
    return img;
}

Image XClient::grab(WindowId window, const Rect& area)
{
    checkAlive();
    if (area.empty())
        throw XError("grab of an empty area");
    XImage* img = getImage(window, area);
    Visual* v = DefaultVisual(dpy_, DefaultScreen(dpy_));
    // Where the image carries no colour mask, the default visual's mask stands in.
    const unsigned long masks[3] = {img->red_mask ? img->red_mask : v->red_mask,
                                    img->green_mask ? img->green_mask : v->green_mask,
                                    img->blue_mask ? img->blue_mask : v->blue_mask};
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        // A zero mask has no lowest set bit: the shift would span the whole type and max would be
        // 0, a division by zero.
        if (!mask)
            return 0;
        const int shift = std::countr_zero(mask);
        const unsigned long max = mask >> shift;
        // Scales a channel of any width to 0..255. With mask 0xF800, shift is 11 and max 31, so a
        // channel value of 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
        return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
    };
    Image out;
    out.width = area.w;
    out.height = area.h;
    out.pixels.reserve(std::size_t(area.w) * std::size_t(area.h));
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            out.pixels.push_back(
                {channel(p, masks[0]), channel(p, masks[1]), channel(p, masks[2])});
        }
    XDestroyImage(img);
    return out;
}

Rgb XClient::pixel(WindowId window, int x, int y)
{
    // Each call fetches an image of one pixel from the server; for many pixels a single grab()
    // costs far fewer round trips.
    return grab(window, {x, y, 1, 1}).at(0, 0);
}
Rgb XClient::pixel(int x, int y)
{
    return pixel(root_, x, y);
}

Region XClient::notOpaque(WindowId window, const Region& area)
{
    checkAlive();
    if (area.empty())
        return {};
    {
        // The block ends this trap before getImage() sets its own. Nested traps on one display
        // share the first error code, so an earlier error would otherwise show up in the later
        // one.
        ErrorTrap trap(dpy_);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(dpy_, window, &attributes) || attributes.depth != 32) {
            const int code = trap.error();
            checkAlive();
            if (code)
                throw XError("XGetWindowAttributes failed: " + errorName(dpy_, code));
            return {};
        }
    }
    // One image covers the bounding box of the area, so the whole box has to be readable,
    // including gaps between the rectangles.
    const Rect bounds = area.bounds();
    XImage* img = getImage(window, bounds);
    // The colour masks leave the top byte of a 32-bit pixel to alpha. Runs of a row are kept
    // as one rectangle each.
    std::vector<Rect> found;
    for (const Rect& r : area.rects())
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) {
                // The image starts at the corner of bounds, hence the subtraction: with bounds at
                // (10, 20), window pixel (12, 20) is image pixel (2, 0).
                if ((XGetPixel(img, x - bounds.x, y - bounds.y) >> 24 & 0xff) == 0xff)
                    continue;
                // Extends the last run when this pixel directly follows it in the same row. Pixels
                // 4, 5 and 6 of row 3 become {4, 3, 3, 1}; if 7 is opaque, pixel 8 starts a new
                // rectangle.
                if (!found.empty() && found.back().y == y && found.back().right() == x)
                    ++found.back().w;
                else
                    found.push_back({x, y, 1, 1});
            }
    XDestroyImage(img);
    return Region(found);
}

Hit XClient::windowAt(int x, int y)
{
    const Atom wmState = atom("WM_STATE");
    for (int attempt = 0;; ++attempt) {
        checkAlive();
        // Made anew for each attempt, so an error from a failed descent does not count against the
        // next one.
        ErrorTrap trap(dpy_);
        Hit hit;
        // The server's own hit test: mapped windows only, bounding and input shapes respected.
        int dx, dy;
        Window child = None;
        // Translating from the root to itself leaves the point alone; what is wanted is child, the
        // root's child under it. None means the point hits the desktop, and the Hit keeps its
        // zeros.
        XTranslateCoordinates(dpy_, root_, root_, x, y, &dx, &dy, &child);
        hit.topLevel = child;
        for (Window w = child; w != None;) {
            hit.deepest = w;
            // The walk goes from the outside in and keeps the first match, so the outermost window
            // with WM_STATE is the client.
            if (!hit.client && getProperty(dpy_, w, wmState))
                hit.client = w;
            Window next = None;
            // The same call with w as the destination names w's child under the point, one level
            // deeper per turn, until there is none.
            if (!XTranslateCoordinates(dpy_, root_, w, x, y, &dx, &dy, &next))
                break;
            w = next;
        }
        if (!hit.client)
            hit.client = hit.topLevel;
        const int code = trap.error();
        checkAlive();
        if (code == 0)
            return hit;
        // A window on the path went away while we descended; look again.
        if (attempt == 10)
            throw XError("windows keep vanishing under the point: " + errorName(dpy_, code));
    }
}

bool XClient::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    // Qualified because the member of the same name hides the free function. The sync before each
    // test of the predicate lets it see the effect of earlier requests, and ends the wait with
    // XConnectionLost if the server goes.
    return kv::e2e::waitFor(
        [&] {
            sync();
            return predicate();
        },
        timeout);
}

namespace {

// Adds to out instead of resetting it, so calling it once per connection sums up a process. Any
// resource id of a client can stand for that client, which is how a window id works here as well.
void addResources(Display* d, XID client, ClientResources& out)
{
    int n = 0;
    XResType* types = nullptr;
    if (!XResQueryClientResources(d, client, &n, &types))
        throw XError("XResQueryClientResources failed");
    for (int i = 0; i < n; ++i) {
        char* name = XGetAtomName(d, types[i].resource_type);
        const std::string type = name ? name : "?";
        XFree(name);
        out.byType[type] += types[i].count;
        if (type == "WINDOW")
            out.windows += types[i].count;
        else if (type == "PIXMAP")
            out.pixmaps += types[i].count;
        else if (type == "GC")
            out.gcs += types[i].count;
    }
    if (types)
        XFree(types);
    unsigned long bytes = 0;
    if (XResQueryClientPixmapBytes(d, client, &bytes))
        out.pixmapBytes += static_cast<long long>(bytes);
    ++out.clients;
}

// Accepts version 1.minor and later, and any higher major version: for minor 2, 1.0 is refused
// while 1.2 and 2.0 pass.
void requireXRes(Display* d, int minor)
{
    int event, error, major = 0, min = 0;
    if (!XResQueryExtension(d, &event, &error) || !XResQueryVersion(d, &major, &min) || major < 1 ||
        (major == 1 && min < minor))
        throw XError("the X server lacks X-Resource 1." + std::to_string(minor));
}

} // namespace

ClientResources XClient::clientResources(pid_t pid)
{
    checkAlive();
    requireXRes(dpy_, 2);
    ErrorTrap trap(dpy_);
    // Client 0 asks about all clients; the loop below then keeps those whose process id matches. A
    // process without connections gives zero counts, not an error.
    XResClientIdSpec query{0, XRES_CLIENT_ID_PID_MASK};
    long n = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(dpy_, 1, &query, &n, &ids) != Success)
        throw XError("XResQueryClientIds failed");
    std::vector<XID> clients;
    for (long i = 0; i < n; ++i) {
        // Each answer names the client it is about, then its value (here the process id).
        const auto& [about, length, value] = ids[i];
        // XResGetClientPid gives -1 for an answer that holds no process id, so such entries do not
        // match a real pid.
        if (XResGetClientPid(&ids[i]) == pid)
            clients.push_back(about.client);
    }
    XResClientIdsDestroy(n, ids);
    ClientResources out;
    for (XID c : clients)
        addResources(dpy_, c, out);
    // A client that disconnects between the two queries is simply not counted.
    trap.error();
    checkAlive();
    return out;
}

std::optional<pid_t> XClient::windowOwnerPid(WindowId window)
{
    checkAlive();
    requireXRes(dpy_, 2);
    ErrorTrap trap(dpy_);
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long n = 0;
    XResClientIdValue* ids = nullptr;
    std::optional<pid_t> pid;
    if (XResQueryClientIds(dpy_, 1, &query, &n, &ids) == Success) {
        // The test for p > 0 skips answers without a process id; if none has one, the result is
        // empty.
        for (long i = 0; i < n; ++i)
            if (const pid_t p = XResGetClientPid(&ids[i]); p > 0)
                pid = p;
        XResClientIdsDestroy(n, ids);
    }
    if (trap.error() != 0)
        return std::nullopt; // no such window (any more)
    return pid;
}

WindowId XClient::selectionOwner(const char* selection)
{
    checkAlive();
    return XGetSelectionOwner(dpy_, atom(selection));
}

// Needs only X-Resource 1.0, because the window's id names its client directly and no process ids
// are looked up.
ClientResources XClient::clientResourcesOf(WindowId window)
{
    checkAlive();
    requireXRes(dpy_, 0);
    ErrorTrap trap(dpy_);
    ClientResources out;
    addResources(dpy_, window, out);
    if (const int code = trap.error())
        throw XError("no client owns that window: " + errorName(dpy_, code));
    return out;
}

RootChangeCounter::RootChangeCounter(XClient& x)
{
    // Opens the same server again by name. A separate connection has its own event mask and queue,
    // so draining it in count() takes no events from x.
    dpy_ = XOpenDisplay(XDisplayString(x.display()));
    if (!dpy_)
        throw XError("cannot open a second connection to the X display");
    // On the root this mask reports changes to its children. The sync after it makes the selection
    // take effect before the constructor returns, so changes made from then on are counted.
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
}

RootChangeCounter::~RootChangeCounter()
{
    XCloseDisplay(dpy_);
}

int RootChangeCounter::count()
{
    // The round trip brings in events the server has already sent; the loop then empties the queue
    // without blocking.
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        // ConfigureNotify covers moves, resizes and restacking, CirculateNotify the circulate
        // requests. Others that the mask delivers, such as map and destroy, are dropped. The total
        // is kept between calls: 3 changes and then 2 more give 3, then 5.
        if (e.type == ConfigureNotify || e.type == CirculateNotify)
            ++count_;
    }
    return count_;
}

} // namespace kv::e2e
