#include "harness/x_error_trap.h"
#include "harness/xlib_detail.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace kv::e2e {

// Xlib's error handlers are process-wide. Requests about windows that another client may destroy
// at any moment (the game's) must not end the test, so failures are trapped per display and
// turned into return values or XError. A lost connection would make Xlib call exit(); the exit
// hook (libX11 1.8) lets the XClient mark itself lost and carry on instead.

namespace {

struct TrapState {
    int depth = 0;
    int error = 0; // first error code seen while trapped
};

std::mutex gTrapMutex;
std::map<Display*, TrapState> gTraps;
XErrorHandler gPreviousErrorHandler = nullptr;

int trapErrors(Display* d, XErrorEvent* e)
{
    XErrorHandler previous;
    {
        std::lock_guard lock(gTrapMutex);
        auto it = gTraps.find(d);
        if (it != gTraps.end() && it->second.depth > 0) {
            if (it->second.error == 0)
                it->second.error = e->error_code;
            return 0;
        }
        previous = gPreviousErrorHandler;
    }
    return previous ? previous(d, e) : 0;
}

int reportIoError(Display* d)
{
    std::fprintf(stderr, "kv::e2e: lost the connection to X display %s\n", DisplayString(d));
    return 0;
}

} // namespace

void detail::markLost(Display*, void* flag)
{
    *static_cast<bool*>(flag) = true;
}

void detail::installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(gTrapMutex);
        gPreviousErrorHandler = XSetErrorHandler(trapErrors);
        XSetIOErrorHandler(reportIoError);
    });
}

XErrorTrap::XErrorTrap(Display* d) : d_(d)
{
    detail::installHandlers();
    XSync(d_, False); // earlier requests' errors belong to whoever made them
    std::lock_guard lock(gTrapMutex);
    // Someone in this process (Qt, a test) may have set a handler since; put ours back in
    // front of it so that this trap sees the errors.
    if (const XErrorHandler previous = XSetErrorHandler(trapErrors); previous != trapErrors)
        gPreviousErrorHandler = previous;
    TrapState& t = gTraps[d_];
    if (t.depth++ == 0)
        t.error = 0;
}

XErrorTrap::~XErrorTrap()
{
    XSync(d_, False);
    std::lock_guard lock(gTrapMutex);
    if (--gTraps[d_].depth == 0)
        gTraps.erase(d_);
}

int XErrorTrap::error()
{
    XSync(d_, False);
    std::lock_guard lock(gTrapMutex);
    return gTraps[d_].error;
}

} // namespace kv::e2e
