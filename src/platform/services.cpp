/*
 * Sends desktop service calls to the installed replacement or else to the window system's own, and
 * keeps the counter behind pointer hiding.
 */
#include "services.h"

#include "window_system.h"

namespace kv::platform {

namespace {
Services* g_override = nullptr;
int g_cursorCounter = 0;
} // namespace

Services& services()
{
    return g_override ? *g_override : windowSystem().services();
}

void setServices(Services* replacement)
{
    g_override = replacement;
}

int ShowCursor(bool show)
{
    const bool wasHidden = g_cursorCounter < 0;
    g_cursorCounter += show ? 1 : -1;
    const bool hidden = g_cursorCounter < 0;
    // Only a crossing between 0 and -1 reaches the service: two hides from 0 give -1, then -2,
    // with one call.
    if (hidden != wasHidden)
        services().setSystemCursorHidden(hidden);
    return g_cursorCounter;
}

int cursorDisplayCounter()
{
    return g_cursorCounter;
}
void resetCursorDisplayCounter()
{
    g_cursorCounter = 0;
}

} // namespace kv::platform
