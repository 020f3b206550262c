#pragma once
// The few things Qt has no API for on X11: the pointer hidden over the whole screen (XFixes),
// putting small images straight onto a window, and flushing before the process ends.

#include <QImage>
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

// Sends every buffered request to the server.
void flush();

} // namespace kv::platform::x11
