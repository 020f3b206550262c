#include "shape_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <poll.h>

#include <algorithm>

namespace kv::e2e {

ShapeRecorder::ShapeRecorder(const std::string& display) : x_(display)
{
    Display* dpy = x_.display();
    int error = 0;
    if (!XShapeQueryExtension(dpy, &shapeEvent_, &error))
        throw XError("the X server has no SHAPE extension");
    XSelectInput(dpy, x_.root(), SubstructureNotifyMask);
    XSync(dpy, False);
}

ShapeRecorder::~ShapeRecorder() = default;

void ShapeRecorder::watch(WindowId window)
{
    for (const Watched& w : windows_)
        if (w.id == window)
            return;
    // A window may be gone again before it is watched (a window manager makes short-lived
    // ones), and a request on it would end the process through Xlib's error handler. With
    // the server grabbed nobody can destroy it between the look and the subscription.
    Display* dpy = x_.display();
    XGrabServer(dpy);
    Window rootOut = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool exists = false;
    if (XQueryTree(dpy, x_.root(), &rootOut, &parentOut, &children, &count)) {
        exists = std::find(children, children + count, window) != children + count;
        XFree(children);
    }
    if (exists)
        XShapeSelectInput(dpy, window, ShapeNotifyMask);
    XUngrabServer(dpy);
    XSync(dpy, False);
    if (!exists)
        return;
    windows_.push_back({window, {}});
    // Whatever shape it took before the subscription is its first frame.
    record(windows_.back());
}

void ShapeRecorder::record(Watched& w)
{
    try {
        const Region region = x_.shapeRegion(w.id);
        if (w.frames.empty() || !(w.frames.back().region == region))
            w.frames.push_back({std::chrono::steady_clock::now(), region});
    } catch (const XError&) {
        // The window went away meanwhile.
    }
}

void ShapeRecorder::pump(std::chrono::milliseconds timeout)
{
    Display* dpy = x_.display();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == x_.root()) {
                watch(event.xcreatewindow.window);
            } else if (event.type == shapeEvent_ + ShapeNotify) {
                const auto& se = reinterpret_cast<const XShapeEvent&>(event);
                if (se.kind != ShapeBounding)
                    continue;
                for (Watched& w : windows_)
                    if (w.id == se.window)
                        record(w);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        ::poll(&fd, 1, static_cast<int>(std::max<long long>(1, left.count())));
    }
}

std::vector<ShapeFrame> ShapeRecorder::frames(const std::string& name)
{
    for (const Watched& w : windows_) {
        const auto info = x_.windowInfo(w.id);
        if (info && info->name() == name)
            return w.frames;
    }
    return {};
}

} // namespace kv::e2e
