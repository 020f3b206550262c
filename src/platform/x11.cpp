#include "x11.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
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

void flush()
{
    if (Display* dpy = display())
        XFlush(dpy);
}

} // namespace kv::platform::x11
