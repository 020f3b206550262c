#pragma once
// The input devices on the X server: raw XInput2 events of the program's own display, or of a
// named one, read by a backend of the devices (dinput_backend.h).

#include "platform/dinput_backend.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kv::platform::dinput {

// The backend reading raw XInput2 events from a connection of its own to that display; null
// when it cannot be opened, has no XInput 2.0, or there is no Qt application to deliver on.
std::shared_ptr<Backend> openXInput2Backend(const std::string& displayName);

// The root on the X server of the program's own windows. Its input object needs the xcb
// platform and XInput 2.0 or later; elsewhere (the offscreen platform, a server without
// XInput2) there is none.
std::shared_ptr<DirectX8> makeSystemDirectX8(Options options = {});
// The root on a named X display (tests run their own server).
std::shared_ptr<DirectX8> makeXInput2DirectX8(std::string displayName, Options options = {});

// Whether an input backend of the system reads the pointer's changes now (a mouse device is
// acquired on it), and how many it has read so far. While it reads them, a pointer position
// read since the last change is still right.
struct PointerChanges {
    bool watched = false;
    std::uint64_t seen = 0;
};
PointerChanges pointerChanges();

} // namespace kv::platform::dinput
