#pragma once
// What the program settles before and after its QApplication exists.

namespace kv::platform {

// Before the application object: the answers that need no display (--help, --version), the
// windowing platform (X11, also in a Wayland session through XWayland, whatever the session
// asks of Qt programs; only the tests' offscreen platform is kept), the X display checked and
// claimed for this one copy of the game. May end the process.
void prepareEnvironment(int argc, char* argv[]);

// After it: title, font substitutes, the profile file chosen once.
void prepareApplication();

} // namespace kv::platform
