// Gives a headless wlroots compositor's seat a pointer, so that input injected through the
// compositor (sway: `swaymsg seat - cursor set X Y`, `cursor press button1`) has a device to
// come from. A headless seat has no pointer at all: without one, those commands move nothing
// and no client sees a button.
//
// Connects to $WAYLAND_DISPLAY, creates one virtual pointer on the first seat, prints "ready"
// once the compositor has it, and keeps it until its standard input is closed (the harness holds
// the other end) or the compositor goes away.
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t /*version*/)
{
    auto* g = static_cast<Globals*>(data);
    if (!g->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!g->manager &&
             std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual pointer: cannot connect to the Wayland display: %s\n",
                     std::strerror(errno));
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &g);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "virtual pointer: the compositor closed the connection\n");
        return 1;
    }
    if (!g.manager) {
        std::fprintf(stderr, "virtual pointer: the compositor offers no %s\n",
                     zwlr_virtual_pointer_manager_v1_interface.name);
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    // One more round trip: once it returns, the compositor has made the device.
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "virtual pointer: the compositor refused the pointer\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
            break;
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        if (fds[1].revents) {
            char buf[64];
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                break; // the harness let go
        }
        if (fds[0].revents & (POLLERR | POLLHUP))
            break;
        if ((fds[0].revents & POLLIN) && wl_display_dispatch(display) < 0)
            break;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    if (g.seat)
        wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
    return 0;
}
