// The desktops that the tests run the game under, as rows of their tables: a window manager
// (WindowManager::Bare, none) and perhaps a compositing manager beside it, and the build of the
// game (the Linux one unless a row says otherwise); or a screen locker under a window manager.
#pragma once

#include "harness/desktop_session.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <optional>

// Beside the printer of support/named_cases.h that names the rows.
namespace {

struct DesktopCase {
    const char* name;
    kv::e2e::WindowManager wm;
    std::optional<kv::e2e::CompositingManager> compositor = std::nullopt;
    kv::e2e::GameBuild build = kv::e2e::GameBuild::Linux;
};

// No window manager, and the one that the tests use where one is enough.
inline const DesktopCase kBareAndOpenbox[] = {
    {"NoWindowManager", kv::e2e::WindowManager::Bare},
    {"Openbox", kv::e2e::WindowManager::Openbox},
};

// A screen locker under a window manager.
struct LockerCase {
    const char* name;
    kv::e2e::LockerKind locker;
    kv::e2e::WindowManager wm;
};

} // namespace
