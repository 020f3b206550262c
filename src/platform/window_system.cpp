/*
 * Holds the process's one window system and forwards the UI thread calls to it.
 */
#include "window_system.h"

#include "ui_thread.h"

#include <cstdio>
#include <cstdlib>

namespace kv::platform {

namespace {
WindowSystem* g_system = nullptr;
} // namespace

WindowSystem& windowSystem()
{
    if (!g_system) {
        std::fputs("kurovane: no window system to show the game on.\n", stderr);
        std::abort();
    }
    return *g_system;
}

void installWindowSystem(WindowSystem* system)
{
    // The pointer is not owned, so the system must outlive its use; after a null, windowSystem()
    // aborts.
    g_system = system;
}

bool hasWindowSystem()
{
    return g_system != nullptr;
}

bool onUiThread()
{
    return windowSystem().onUiThread();
}

void runOnUiThread(std::function<void()> fn)
{
    windowSystem().runOnUiThread(std::move(fn));
}

} // namespace kv::platform
