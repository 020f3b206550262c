/*
 * Asks the X server behind Qt about itself and changes window properties, stacking, place and
 * focus through Qt's own connection. The work starts from display() or connection(), which give
 * null without an application object, and the functions then return early. Answers about the
 * server are kept in function statics, so later calls cost no round trip. Reads through xcb wait
 * for their reply, while changes are only queued; some functions flush them at once, others leave
 * that to flush() or to later traffic.
 */
#include "x11.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace kv::platform::x11 {

bool active()
{
    // Asked many times a frame; the platform of an application never changes.
    static const QGuiApplication* known = nullptr;
    static bool answer = false;
    if (!qGuiApp)
        return false;
    // The answer is kept per application object: a new one at another address is asked afresh.
    // Without an application the cache is left as it was.
    if (known != qGuiApp) {
        answer = QGuiApplication::platformName() == QLatin1String("xcb") && display();
        known = qGuiApp;
    }
    return answer;
}

xcb_connection_t* connection()
{
    if (!qGuiApp)
        return nullptr;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

Display* display()
{
    if (!qGuiApp)
        return nullptr;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->display() : nullptr;
}

bool xwayland()
{
    // The initializer runs once, so a false from a missing connection is kept as well: the first
    // call has to come after the application is connected.
    static const bool answer = [] {
        xcb_connection_t* c = connection();
        if (!c)
            return false;
        // Xwayland names its outputs so; from version 23 on it also has an extension of that name.
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen->name().startsWith(QLatin1String("XWAYLAND")))
                return true;
        // The request takes a counted string: sizeof is 9 with the terminating zero, so 8 bytes
        // are sent.
        const char name[] = "XWAYLAND";
        auto ext = Reply::wrap(
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr));
        return ext && ext->present;
    }();
    return answer;
}

bool composited()
{
    static const bool answer = [] {
        xcb_connection_t* c = connection();
        if (!c)
            return false;
        if (xwayland())
            return true;
        // The selection is named per screen: default screen 0 gives "_NET_WM_CM_S0". A compositing
        // manager owns it for as long as it runs, so having an owner is the test.
        const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display()));
        auto atom = Reply::wrap(xcb_intern_atom_reply(
            c,
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(selection.size()), selection.c_str()),
            nullptr));
        if (!atom)
            return false;
        auto owner = Reply::wrap(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
        return owner && owner->owner != XCB_NONE;
    }();
    return answer;
}

std::string displayName()
{
    if (!active())
        return {};
    const char* name = DisplayString(display());
    return name ? name : std::string();
}

void setSkipTaskbar(WId window)
{
    Display* dpy = display();
    if (!dpy)
        return;
    const Window w = static_cast<Window>(window);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom skip = XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False);
    std::vector<Atom> states;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length of 1024 counts 32-bit units, so up to 1024 states are read. A window without the
    // property still succeeds, with type None, and the list then stays empty.
    if (XGetWindowProperty(dpy, w, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, which is why
        // the data is read as Atom and not as a 32-bit type.
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            states.assign(atoms, atoms + count);
        }
        XFree(data);
    }
    if (std::find(states.begin(), states.end(), skip) != states.end())
        return;
    // The property is replaced as a whole, so the states read above are written back with the new
    // one at the end.
    states.push_back(skip);
    XChangeProperty(dpy, w, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    XFlush(dpy);
}

void setOverlayHints(WId window)
{
    Display* dpy = display();
    if (!dpy)
        return;
    static Display* owner = nullptr;
    static Atom atoms[8];
    // Atoms belong to a server, so they are interned again when the Display differs. One
    // XInternAtoms call fetches all eight in a single round trip; the indexes used below follow
    // the order of names.
    if (owner != dpy) {
        char* names[] = {const_cast<char*>("_NET_WM_STATE"),
                         const_cast<char*>("_NET_WM_STATE_SKIP_TASKBAR"),
                         const_cast<char*>("_NET_WM_STATE_SKIP_PAGER"),
                         const_cast<char*>("_NET_WM_STATE_ABOVE"),
                         const_cast<char*>("_NET_WM_STATE_STICKY"),
                         const_cast<char*>("_NET_WM_DESKTOP"),
                         const_cast<char*>("_NET_WM_WINDOW_TYPE"),
                         const_cast<char*>("_NET_WM_WINDOW_TYPE_NOTIFICATION")};
        XInternAtoms(dpy, names, 8, False, atoms);
        owner = dpy;
    }
    // Replaced rather than merged: the window is unmapped, and Qt adds its own states (the
    // stacking hint) to what it finds here when it maps the window.
    const Atom states[] = {atoms[1], atoms[2], atoms[3], atoms[4]};
    const auto w = static_cast<Window>(window);
    XChangeProperty(dpy, w, atoms[0], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 4);
    // A long, not a 32-bit integer, because Xlib reads one long per format 32 item. The value
    // 0xFFFFFFFF stands for all desktops.
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(dpy, w, atoms[5], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    // No window manager manages these windows, but task bars, pagers and compositors read
    // the type too: a notification is never listed nor given the focus.
    XChangeProperty(dpy, w, atoms[6], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms[7]), 1);
}

FocusKeeper::FocusKeeper()
{
    // If the request fails, before_ stays 0, which equals XCB_NONE, and the destructor then does
    // nothing.
    if (xcb_connection_t* c = connection()) {
        if (auto focus = Reply::wrap(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)))
            before_ = focus->focus;
    }
}

FocusKeeper::~FocusKeeper()
{
    xcb_connection_t* c = connection();
    if (!c || before_ == XCB_NONE || before_ == XCB_INPUT_FOCUS_POINTER_ROOT)
        return;
    // A window manager gives the focus back by itself; without one, the server hands it to
    // the root when the dialog goes, and the user's window would be left without the keys.
    auto focus = Reply::wrap(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Focus on a real window other than the root means that somebody took it meanwhile, and it is
    // left there.
    if (!focus || (focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
                   focus->focus != root))
        return;
    auto attributes = Reply::wrap(xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(before_)), nullptr));
    // The server refuses the focus to a window that is not viewable, and the old window may have
    // been closed or unmapped since; a destroyed one gives no reply.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(before_),
                        XCB_CURRENT_TIME);
    xcb_flush(c);
}

void stackBelow(WId window, WId sibling)
{
    Display* dpy = display();
    if (!dpy)
        return;
    XWindowChanges changes{};
    changes.sibling = static_cast<Window>(sibling);
    // The server accepts a sibling only together with a stack mode, so both mask bits are set. The
    // request is not flushed here.
    changes.stack_mode = Below;
    XConfigureWindow(dpy, static_cast<Window>(window), CWSibling | CWStackMode, &changes);
}

bool placeWindow(WId window, const QRect& place)
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const auto w = static_cast<xcb_window_t>(window);
    const auto geometry = Reply::wrap(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!geometry)
        return false;
    // The geometry's position is relative to the parent, which may be a window manager's frame.
    // Translating the window's own 0,0 gives the root position: at 4,24 inside a borderless frame
    // at 100,80 it yields 104,104.
    const auto origin = Reply::wrap(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, w, geometry->root, 0, 0), nullptr));
    if (!origin)
        return false;
    if (QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height) == place)
        return false;
    // Negative coordinates survive the cast: -10 becomes 0xFFFFFFF6, whose low 16 bits the server
    // reads as -10 again.
    const std::uint32_t values[] = {
        static_cast<std::uint32_t>(place.x()), static_cast<std::uint32_t>(place.y()),
        static_cast<std::uint32_t>(place.width()), static_cast<std::uint32_t>(place.height())};
    xcb_configure_window(c, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
    // True means only that the request was sent; a window manager may still refuse or alter the
    // move.
    return true;
}

void flush()
{
    if (Display* dpy = display())
        XFlush(dpy);
}

} // namespace kv::platform::x11
