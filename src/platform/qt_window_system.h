#pragma once
// The window system of Qt Widgets on X11 (and of Qt's offscreen platform the form tests run on),
// as the forms runtime reaches it.

#include "window_system.h"

namespace kv::platform {

// The one instance, made on first use; installed by prepareApplication() (startup.h).
WindowSystem& qtWindowSystem();

} // namespace kv::platform
