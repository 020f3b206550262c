#pragma once
// The few things Qt has no API for on X11: the pointer hidden over the whole screen (XFixes),
// putting small images straight onto a window, and flushing before the process ends.

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QPoint>
#include <QtGui/qwindowdefs.h>

typedef struct _XDisplay Display;

namespace kv::platform::x11 {

// True when the program runs on an X server (Qt's xcb platform).
bool active();
// Qt's own Xlib connection, or nullptr when not on X11.
Display* display();

// Hides or shows the pointer on the root window. The X server shows it again by itself when
// the process dies. Returns false when XFixes is missing.
bool setPointerHidden(bool hidden);

// Copies an RGB32 image onto a window at a position in the window's native pixels.
void putImage(WId window, const QImage& image, QPoint nativeTopLeft);

// Painting straight onto a window with the X server's own drawing, in logical pixels scaled
// by a whole device-pixel ratio. A picture is uploaded to the server once and copied from
// there, so a frame costs a few requests and no pixel work in the process. Both return false
// when they cannot paint (no X11, a depth other than true colour, a fractional ratio).
bool fillRegion(WId window, const QRegion& region, const QColor& colour, int scale);
bool copyPicture(WId window, const QImage& picture, QPoint at, const QRegion& clip, int scale);

// Asks the window manager to leave a window out of the task bar. Only for a window that is not
// mapped yet: Qt keeps the window states it finds on the window when it maps it.
void setSkipTaskbar(WId window);

// Marks a window that is not mapped yet as a piece of the desktop overlay: off the task bar
// and the pager, above ordinary windows, on every workspace. A window manager drops these
// hints when a window is unmapped, so they are set again before every map.
void setOverlayHints(WId window);

// Restacks a window directly below a sibling (a window manager restacks their frames). Nothing
// moves, and nothing needs repainting, when it is there already.
void stackBelow(WId window, WId sibling);

// Sends every buffered request to the server.
void flush();

} // namespace kv::platform::x11
