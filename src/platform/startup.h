#pragma once
// What the program settles before and after its QApplication exists.

namespace kv::platform {

// Before the application object: the windowing platform (X11, also under Wayland through
// XWayland, unless the user chose one), and the answers that need no display (--help,
// --version). May end the process.
void prepareEnvironment(int argc, char* argv[]);

// After it: title, font substitutes, the profile file chosen once.
void prepareApplication();

} // namespace kv::platform
