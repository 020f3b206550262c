#pragma once
// The X11 key table of the input backend: which key of the keyboard state an X key code is.

namespace kv::platform::dinput {

// The key code of the keyboard state for an X key code, or -1 for a key without one. X servers
// on Linux number keys as the kernel does plus 8, and the kernel's first codes are the PC scan
// codes that keyboard states are indexed by; the extended keys are mapped one by one.
int keyCodeFromX11(unsigned x11Keycode);

} // namespace kv::platform::dinput
