// The window managers and compositing managers that the desktop tests run the game under.
#pragma once

#include <iosfwd>

namespace kv::e2e {

// The window managers the desktop tests run under, all from Debian. Each runs with a home and
// configuration of its own in the server's folder, so the user's settings never reach it.
enum class WindowManager {
    Bare,             // a bare server: nothing is managed, clients set the focus themselves
    Openbox,          // openbox --sm-disable
    Fluxbox,          // fluxbox
    IceWM,            // icewm (with its task bar)
    Xfwm4,            // xfwm4 --compositor=off, on a private session bus (xfconf needs one)
    Xfwm4Compositing, // xfwm4 --compositor=on: also owns _NET_WM_CM_S0
    Fvwm,             // fvwm with Debian's default configuration (a button panel on the right)
    Metacity,         // metacity --sm-disable: composites by default (xrender), owns _NET_WM_CM_S0
    Mutter,           // mutter --x11 --sm-disable: always a compositing manager
};

// X11 compositing managers that run beside a window manager (or none).
enum class CompositingManager {
    Picom,    // picom --backend xrender, with an empty configuration file
    Xcompmgr, // xcompmgr (plain compositing, no shadows)
};

const char* nameOf(WindowManager wm); // "openbox", "xfwm4 --compositor=on", ...
const char* nameOf(CompositingManager c);
std::ostream& operator<<(std::ostream& os, WindowManager wm);
std::ostream& operator<<(std::ostream& os, CompositingManager c);
// Whether the window manager is also the compositing manager (owns _NET_WM_CM_S0).
bool composites(WindowManager wm);

} // namespace kv::e2e
