#pragma once
// The window system of Win32 (user32, gdi32, dinput8), as the forms runtime reaches it. Every
// form's window, its timers and the desktop services live on the UI thread, the thread that
// made the window system; other threads (the timers' clock, the input devices' waiter) only
// post to its hidden window.

#include "platform/screen.h"
#include "platform/window_system.h"

#include "win32_api.h"

namespace kv::platform::win32 {

// The one instance, made on the UI thread on first use; installed by the application.
WindowSystem& win32WindowSystem();

// The UI thread's hidden top-level window: the owner of the game's windows (so that none of
// them gets a task bar button by itself), the window the posted calls and the timers' ticks
// arrive at, and the input devices' cooperative window.
HWND hiddenWindow();

// The primary screen's metrics are read again next time (the display or its resolution
// changed).
void screenChanged();
ScreenMetrics readScreenNow();

} // namespace kv::platform::win32
