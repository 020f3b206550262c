// Pointer input for a KWin session through KWin's own fake-input protocol (KWin has no wlroots
// virtual pointer and no swaymsg): the events come from the compositor, so X clients get them
// the way a user's pointer reaches Xwayland.
//
// Reads commands from standard input, one a line, and answers each with "ok N" (N counting
// from 1) once the compositor has handled it (a round trip):
//   move X Y       absolute motion, in the compositor's logical coordinates
//   press B        X button number B (1 left, 2 middle, 3 right) down
//   release B      and up
// Ends when standard input is closed.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Globals {
    org_kde_kwin_fake_input* input = nullptr;
    std::uint32_t version = 0;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version)
{
    auto* g = static_cast<Globals*>(data);
    if (!g->input && std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        g->version = version < 4 ? version : 4;
        g->input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, g->version));
    }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

// Linux input event codes (linux/input-event-codes.h) of the X buttons 1, 2, 3.
std::uint32_t linuxButton(int xButton)
{
    switch (xButton) {
    case 1:
        return 0x110; // BTN_LEFT
    case 2:
        return 0x112; // BTN_MIDDLE
    case 3:
        return 0x111; // BTN_RIGHT
    default:
        return 0;
    }
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "fake input: cannot connect to the Wayland display: %s\n",
                     std::strerror(errno));
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &g);
    if (wl_display_roundtrip(display) < 0 || !g.input) {
        // KWin shows this global only to programs whose desktop entry asks for it.
        std::fprintf(stderr, "fake input: the compositor offers no %s to this program\n",
                     org_kde_kwin_fake_input_interface.name);
        return 1;
    }
    if (g.version < 3) {
        std::fprintf(stderr, "fake input: version %u has no absolute motion\n", g.version);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(g.input, "Kurovane tests",
                                         "end-to-end tests move and click the pointer");
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "fake input: the compositor closed the connection\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    long count = 0;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "move") {
            int x = 0, y = 0;
            if (!(in >> x >> y)) {
                std::fprintf(stderr, "fake input: bad line: %s\n", line.c_str());
                return 2;
            }
            org_kde_kwin_fake_input_pointer_motion_absolute(g.input, wl_fixed_from_int(x),
                                                            wl_fixed_from_int(y));
        } else if (cmd == "press" || cmd == "release") {
            int b = 0;
            const std::uint32_t code = (in >> b) ? linuxButton(b) : 0;
            if (!code) {
                std::fprintf(stderr, "fake input: bad line: %s\n", line.c_str());
                return 2;
            }
            org_kde_kwin_fake_input_button(g.input, code,
                                           cmd == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                          : WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            std::fprintf(stderr, "fake input: unknown command: %s\n", line.c_str());
            return 2;
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "fake input: the compositor closed the connection\n");
            return 1;
        }
        std::printf("ok %ld\n", ++count);
        std::fflush(stdout);
    }
    org_kde_kwin_fake_input_destroy(g.input);
    wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
    return 0;
}
