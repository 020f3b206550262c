#pragma once
// The few things Qt has no API for on X11: window manager hints, a window's true place, the
// keyboard focus given back after a dialog, and flushing before the process ends. The game's own
// windows are drawn through a connection of their own (x11_surfaces.h).

#include <QRect>
#include <QtGui/qwindowdefs.h>

#include <cstdlib>
#include <memory>
#include <string>

typedef struct _XDisplay Display;
struct xcb_connection_t;

namespace kv::platform::x11 {

// True when the program runs on an X server (Qt's xcb platform).
bool active();

// An xcb reply, freed when it goes out of scope; empty when the request failed.
struct Reply {
    template <class T> static std::unique_ptr<T, decltype(&std::free)> wrap(T* p)
    {
        return {p, &std::free};
    }
};

// Whether the server is Xwayland, whose compositor takes a window's whole contents and
// ignores its shape. Read once, at the first call.
bool xwayland();
// Whether a compositor puts the windows on the screen: the server is Xwayland, or a compositing
// manager holds its selection. Read once, at the first call.
bool composited();

// Qt's own connection, as Xlib and as xcb see it, or nullptr when not on X11.
Display* display();
xcb_connection_t* connection();
// The name of the display Qt is on, so that another connection reaches the same server
// whatever the environment says; empty when not on X11.
std::string displayName();

// Gives the keyboard back, when it goes, to the window that had it when it was made, if
// nobody else took it meanwhile: the focus a dialog of the game's took ends on the root
// otherwise, when there is no window manager to hand it on.
class FocusKeeper {
public:
    FocusKeeper();
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    unsigned long before_ = 0;
};

// Asks the window manager to leave a window out of the task bar. Only for a window that is not
// mapped yet: Qt keeps the window states it finds on the window when it maps it.
void setSkipTaskbar(WId window);

// Marks a window that is not mapped yet as a piece of the desktop overlay: a notification,
// off the task bar and the pager, above ordinary windows, on every workspace. They are set
// again before every map, as Qt rewrites the states when it maps a window.
void setOverlayHints(WId window);

// Restacks a window directly below a sibling (a window manager restacks their frames), through
// Qt's connection, for when the game's own connection cannot be had. Nothing moves, and
// nothing needs repainting, when it is there already.
void stackBelow(WId window, WId sibling);

// Moves and sizes a window to a place in root coordinates (native pixels) when the server has
// it elsewhere. Qt's idea of a window's place can be out of date once a window manager has
// refused a move, and Qt then skips the move as done. Returns whether a move was asked for.
bool placeWindow(WId window, const QRect& place);

// Sends every buffered request to the server.
void flush();

} // namespace kv::platform::x11
