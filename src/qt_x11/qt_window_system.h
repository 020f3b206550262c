#pragma once
// The window system of Qt Widgets on X11 (and of Qt's offscreen platform the form tests run on),
// as the forms runtime reaches it.

#include "platform/window_system.h"

namespace kv::platform {

// The one instance, made on first use; installed by the application (qt_application.cpp).
WindowSystem& qtWindowSystem();

} // namespace kv::platform
