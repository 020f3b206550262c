#include "x11.h"

#include <QGuiApplication>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace kv::platform::x11 {

bool active()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb") && display();
}

Display* display()
{
    if (!qGuiApp)
        return nullptr;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->display() : nullptr;
}

bool setPointerHidden(bool hidden)
{
    Display* dpy = display();
    if (!dpy)
        return false;
    static int hasFixes = -1;
    if (hasFixes < 0) {
        int event = 0, error = 0;
        hasFixes = XFixesQueryExtension(dpy, &event, &error) ? 1 : 0;
        if (hasFixes) {
            int major = 4, minor = 0;
            XFixesQueryVersion(dpy, &major, &minor);
            hasFixes = major >= 4 ? 1 : 0;
        }
    }
    if (!hasFixes)
        return false;
    const Window root = DefaultRootWindow(dpy);
    if (hidden)
        XFixesHideCursor(dpy, root);
    else
        XFixesShowCursor(dpy, root);
    XFlush(dpy);
    return true;
}

void putImage(WId window, const QImage& image, QPoint nativeTopLeft)
{
    Display* dpy = display();
    if (!dpy || image.isNull())
        return;
    const int screen = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    if (depth != 24 && depth != 32)
        return; // the sprites need a true-colour screen; other depths stay unpainted
    QImage rgb = image.format() == QImage::Format_RGB32 ? image
                                                        : image.convertToFormat(QImage::Format_RGB32);
    XImage* ximage = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                  reinterpret_cast<char*>(const_cast<uchar*>(rgb.constBits())),
                                  static_cast<unsigned>(rgb.width()), static_cast<unsigned>(rgb.height()),
                                  32, static_cast<int>(rgb.bytesPerLine()));
    if (!ximage)
        return;
    ximage->byte_order = LSBFirst; // QImage's RGB32 is 0xffRRGGBB in host order
    GC gc = DefaultGC(dpy, screen);
    XPutImage(dpy, static_cast<Window>(window), gc, ximage, 0, 0, nativeTopLeft.x(), nativeTopLeft.y(),
              static_cast<unsigned>(rgb.width()), static_cast<unsigned>(rgb.height()));
    ximage->data = nullptr; // owned by the QImage
    XDestroyImage(ximage);
}

namespace {

bool trueColour(Display* dpy)
{
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    return depth == 24 || depth == 32;
}

GC drawingGC(Display* dpy)
{
    static Display* owner = nullptr;
    static GC gc = nullptr;
    if (owner != dpy) {
        // No GraphicsExpose/NoExpose event for every copy: the pictures are never obscured.
        XGCValues values;
        values.graphics_exposures = False;
        gc = XCreateGC(dpy, DefaultRootWindow(dpy), GCGraphicsExposures, &values);
        owner = dpy;
    }
    return gc;
}

// A region's rectangles in the window's native pixels.
std::vector<XRectangle> nativeRects(const QRegion& region, int scale)
{
    std::vector<XRectangle> rects;
    rects.reserve(static_cast<std::size_t>(region.rectCount()));
    for (const QRect& r : region)
        rects.push_back({static_cast<short>(r.x() * scale), static_cast<short>(r.y() * scale),
                         static_cast<unsigned short>(r.width() * scale),
                         static_cast<unsigned short>(r.height() * scale)});
    return rects;
}

void clipTo(Display* dpy, GC gc, const QRegion& region, int scale)
{
    std::vector<XRectangle> rects = nativeRects(region, scale);
    XSetClipRectangles(dpy, gc, 0, 0, rects.data(), static_cast<int>(rects.size()), YXBanded);
}

unsigned long pixelOf(const QColor& colour)
{
    return (static_cast<unsigned long>(colour.red()) << 16) |
           (static_cast<unsigned long>(colour.green()) << 8) | static_cast<unsigned long>(colour.blue());
}

// The server-side copy of a picture, made on its first use. The game has a handful of
// pictures that live for the whole run, so the copies are kept.
Pixmap pictureOnServer(Display* dpy, const QImage& picture, int scale)
{
    static std::unordered_map<qint64, Pixmap> uploaded;
    const qint64 key = picture.cacheKey() * 8 + scale;
    if (auto it = uploaded.find(key); it != uploaded.end())
        return it->second;
    const QImage scaled = scale == 1 ? picture : picture.scaled(picture.size() * scale);
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    const Pixmap pixmap = XCreatePixmap(dpy, DefaultRootWindow(dpy), static_cast<unsigned>(scaled.width()),
                                        static_cast<unsigned>(scaled.height()), static_cast<unsigned>(depth));
    putImage(pixmap, scaled, QPoint(0, 0));
    uploaded.emplace(key, pixmap);
    return pixmap;
}

// Qt owns the event queue of the connection, and then Xlib keeps a record of every request
// sent through it until a reply makes it read what the server has answered. The drawing here
// goes through Xlib and never waits for a reply, so without a round trip now and then the
// records (a few dozen bytes a request, hundreds of requests a second) would pile up as long
// as the game runs.
void forgetAnsweredRequests(Display* dpy)
{
    constexpr unsigned long kRequestsBetweenRoundTrips = 4096;
    static unsigned long lastRoundTrip = 0;
    if (NextRequest(dpy) - lastRoundTrip < kRequestsBetweenRoundTrips)
        return;
    XSync(dpy, False);
    lastRoundTrip = NextRequest(dpy);
}

} // namespace

bool fillRegion(WId window, const QRegion& region, const QColor& colour, int scale)
{
    Display* dpy = display();
    if (!dpy || !trueColour(dpy) || scale < 1)
        return false;
    if (region.isEmpty())
        return true;
    GC gc = drawingGC(dpy);
    XSetClipMask(dpy, gc, 0);
    XSetForeground(dpy, gc, pixelOf(colour));
    std::vector<XRectangle> rects = nativeRects(region, scale);
    XFillRectangles(dpy, static_cast<Window>(window), gc, rects.data(), static_cast<int>(rects.size()));
    forgetAnsweredRequests(dpy);
    return true;
}

bool copyPicture(WId window, const QImage& picture, QPoint at, const QRegion& clip, int scale)
{
    Display* dpy = display();
    if (!dpy || !trueColour(dpy) || scale < 1 || picture.isNull())
        return false;
    if (clip.isEmpty())
        return true;
    const Pixmap pixmap = pictureOnServer(dpy, picture, scale);
    GC gc = drawingGC(dpy);
    clipTo(dpy, gc, clip, scale);
    XCopyArea(dpy, pixmap, static_cast<Window>(window), gc, 0, 0,
              static_cast<unsigned>(picture.width() * scale), static_cast<unsigned>(picture.height() * scale),
              at.x() * scale, at.y() * scale);
    XSetClipMask(dpy, gc, 0);
    forgetAnsweredRequests(dpy);
    return true;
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
    // The length counts 32-bit units, so up to 1024 atoms are read. A window without the property
    // gives Success with a count of zero, and the list starts empty.
    if (XGetWindowProperty(dpy, w, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib hands format 32 items over as longs, eight bytes each on 64-bit Linux, so they are
        // read as Atom and not as 32-bit integers.
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            states.assign(atoms, atoms + count);
        }
        XFree(data);
    }
    // The states found are written back with the new one at the end, so earlier ones survive; a
    // second call finds it there and writes nothing.
    if (std::find(states.begin(), states.end(), skip) != states.end())
        return;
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
    static Atom atoms[6];
    if (owner != dpy) {
        char* names[] = {const_cast<char*>("_NET_WM_STATE"),
                         const_cast<char*>("_NET_WM_STATE_SKIP_TASKBAR"),
                         const_cast<char*>("_NET_WM_STATE_SKIP_PAGER"),
                         const_cast<char*>("_NET_WM_STATE_ABOVE"),
                         const_cast<char*>("_NET_WM_STATE_STICKY"),
                         const_cast<char*>("_NET_WM_DESKTOP")};
        XInternAtoms(dpy, names, 6, False, atoms);
        owner = dpy;
    }
    // Replaced rather than merged: the window is unmapped, and Qt adds its own states (the
    // stacking hint) to what it finds here when it maps the window.
    const Atom states[] = {atoms[1], atoms[2], atoms[3], atoms[4]};
    const auto w = static_cast<Window>(window);
    XChangeProperty(dpy, w, atoms[0], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 4);
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(dpy, w, atoms[5], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
}

void stackBelow(WId window, WId sibling)
{
    Display* dpy = display();
    if (!dpy)
        return;
    XWindowChanges changes{};
    changes.sibling = static_cast<Window>(sibling);
    changes.stack_mode = Below;
    // The server accepts a sibling only together with a stack mode, hence both flags. The request
    // is not flushed here.
    XConfigureWindow(dpy, static_cast<Window>(window), CWSibling | CWStackMode, &changes);
}

void flush()
{
    if (Display* dpy = display())
        XFlush(dpy);
}

} // namespace kv::platform::x11
