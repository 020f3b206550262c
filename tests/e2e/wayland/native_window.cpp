// A native Wayland window of one solid colour, for the tests that need something of the
// compositor's own under or over the game: an xdg-shell toplevel with a shared-memory buffer.
// Needs no seat and no fonts, so it runs on a headless compositor with no input devices.
//
//   kurovane_e2e_native_window --app-id ID --size WxH --colour RRGGBB [--fullscreen]
//
// Prints "ready WxH" once the compositor has shown a frame of it (the frame callback of the
// first drawn buffer came back) and keeps the window until its standard input is closed (the
// harness holds the other end) or the compositor closes it.
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Connects to the compositor, binds the globals it needs and then lets a poll loop in main drive
// everything through callbacks, all on one thread. Every listener that keeps state gets the same
// App as its user data. A toplevel configure only records a proposed size; the surface configure
// after it applies that size, draws a buffer and asks for a frame callback. That callback sets
// shown, which main turns into the ready line, while closed and failed end the loop.
struct App {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 400;
    int height = 300;
    // Zero in either pending field means the compositor proposed no size, so the current one is
    // kept.
    int pendingWidth = 0;
    int pendingHeight = 0;
    std::uint32_t colour = 0xff808080;
    bool shown = false;     // a frame of ours has been presented
    bool announced = false; // "ready" printed
    bool closed = false;
    bool failed = false;
};

// Runs once per advertised global during the first roundtrip in main; a global that is not offered
// leaves its pointer null, which main tests. xdg_wm_base is bound at 1 or 2, since asking for more
// than the advertised version is a protocol error.
void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version)
{
    auto* a = static_cast<App*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        a->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        a->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        a->wmBase = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, version < 2 ? version : 2));
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

void onPing(void*, xdg_wm_base* base, std::uint32_t serial)
{
    // A client that leaves pings unanswered may be treated as hung by the compositor.
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBase = {onPing};

// A solid buffer of the current size; the pool's memory is dropped as soon as the buffer holds it.
wl_buffer* makeBuffer(App& a)
{
    // Four bytes a pixel with no padding: 400x300 gives a stride of 1600 and 480000 bytes.
    const int stride = a.width * 4;
    const std::size_t size = std::size_t(stride) * std::size_t(a.height);
    const int fd = ::memfd_create("kurovane-native-window", MFD_CLOEXEC);
    // A new memfd is empty, so it must be grown before the mapping is written to.
    if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0) {
        std::fprintf(stderr, "native window: shared memory: %s\n", std::strerror(errno));
        return nullptr;
    }
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    auto* px = static_cast<std::uint32_t*>(map);
    for (std::size_t i = 0; i < size / 4; ++i)
        px[i] = a.colour;
    ::munmap(map, size);
    // The pixels outlive the unmapping above because the mapping was shared and they live in the
    // memfd, which the pool passes on.
    wl_shm_pool* pool = wl_shm_create_pool(a.shm, fd, int(size));
    wl_buffer* b =
        wl_shm_pool_create_buffer(pool, 0, a.width, a.height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    return b;
}

void onFrameDone(void* data, wl_callback* cb, std::uint32_t)
{
    static_cast<App*>(data)->shown = true;
    wl_callback_destroy(cb);
}
const wl_callback_listener kFrame = {onFrameDone};

void onSurfaceConfigure(void* data, xdg_surface* s, std::uint32_t serial)
{
    auto* a = static_cast<App*>(data);
    // The acknowledgement must come before the commit that answers this configure; both paths
    // below commit after it.
    xdg_surface_ack_configure(s, serial);
    // With the window at 400x300, a proposal of 0x0 changes nothing, while 1920x1080 sets resized
    // and leads to a new buffer.
    const bool resized = a->pendingWidth > 0 && a->pendingHeight > 0 &&
                         (a->pendingWidth != a->width || a->pendingHeight != a->height);
    if (resized) {
        a->width = a->pendingWidth;
        a->height = a->pendingHeight;
    }
    // The attached buffer still fits, so a bare commit completes the acknowledged configure
    // without a redraw or a second ready line.
    if (a->buffer && !resized) {
        wl_surface_commit(a->surface);
        return;
    }
    if (a->buffer)
        wl_buffer_destroy(a->buffer);
    a->buffer = makeBuffer(*a);
    if (!a->buffer) {
        a->failed = true;
        return;
    }
    // Clearing both flags makes main print ready again, with the new size, after a resize.
    a->shown = false;
    a->announced = false;
    wl_surface_attach(a->surface, a->buffer, 0, 0);
    wl_surface_damage(a->surface, 0, 0, a->width, a->height);
    // The frame request is part of the pending surface state, so it has to precede the commit,
    // which applies it together with the buffer and the damage.
    wl_callback_add_listener(wl_surface_frame(a->surface), &kFrame, a);
    wl_surface_commit(a->surface);
}
const xdg_surface_listener kSurface = {onSurfaceConfigure};

// The surface configure closes the sequence, so nothing is resized or drawn here.
void onToplevelConfigure(void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*)
{
    auto* a = static_cast<App*>(data);
    a->pendingWidth = w;
    a->pendingHeight = h;
}
void onToplevelClose(void* data, xdg_toplevel*)
{
    static_cast<App*>(data)->closed = true;
}
// Bound at version 2, so these two (versions 4 and 5) never come; the listener has them all.
void onToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void onToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onToplevelClose, onToplevelBounds,
                                         onToplevelCapabilities};

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: kurovane_e2e_native_window --app-id ID --size WxH "
                         "--colour RRGGBB [--fullscreen]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    App a;
    std::string appId = "kurovane-e2e-native";
    bool fullscreen = false;
    // Options with a value advance i past it; one given last, without its value, falls through to
    // usage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fullscreen") {
            fullscreen = true;
        } else if (i + 1 < argc && arg == "--app-id") {
            appId = argv[++i];
        } else if (i + 1 < argc && arg == "--size") {
            if (std::sscanf(argv[++i], "%dx%d", &a.width, &a.height) != 2 || a.width <= 0 ||
                a.height <= 0)
                usage();
        } else if (i + 1 < argc && arg == "--colour") {
            char* end = nullptr;
            // The end pointer rejects trailing characters, and the range check anything over six
            // digits' worth: ff8000 becomes 0xffff8000 once the top byte is set.
            const unsigned long rgb = std::strtoul(argv[++i], &end, 16);
            if (!end || *end || rgb > 0xffffff)
                usage();
            a.colour = 0xff000000u | std::uint32_t(rgb);
        } else {
            usage();
        }
    }

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "native window: cannot connect to the Wayland display: %s\n",
                     std::strerror(errno));
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &a);
    // The roundtrip returns only after the globals already announced have gone through onGlobal,
    // so the pointers can be judged here.
    if (wl_display_roundtrip(display) < 0 || !a.compositor || !a.shm || !a.wmBase) {
        std::fprintf(stderr, "native window: the compositor lacks wl_compositor, wl_shm or "
                             "xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(a.wmBase, &kWmBase, &a);
    a.surface = wl_compositor_create_surface(a.compositor);
    a.xdgSurface = xdg_wm_base_get_xdg_surface(a.wmBase, a.surface);
    xdg_surface_add_listener(a.xdgSurface, &kSurface, &a);
    a.toplevel = xdg_surface_get_toplevel(a.xdgSurface);
    xdg_toplevel_add_listener(a.toplevel, &kToplevel, &a);
    xdg_toplevel_set_app_id(a.toplevel, appId.c_str());
    xdg_toplevel_set_title(a.toplevel, appId.c_str());
    // Asked for before the first commit, so the first configure can already carry the fullscreen
    // size; the null output leaves the choice of screen to the compositor.
    if (fullscreen)
        xdg_toplevel_set_fullscreen(a.toplevel, nullptr);
    wl_surface_commit(a.surface); // no buffer: asks for the first configure

    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (!a.closed && !a.failed) {
        // Tested before the poll, which has no timeout: the frame callback ran in the dispatch at
        // the end of the previous pass.
        if (a.shown && !a.announced) {
            std::printf("ready %dx%d\n", a.width, a.height);
            std::fflush(stdout);
            a.announced = true;
        }
        // Requests are only queued until flushed, and sleeping with them unsent could mean waiting
        // for a reply to something never asked. EAGAIN means the socket is full for now, not
        // broken.
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
            break;
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        // Any event counts, because a closed pipe may report a hangup without readable data. Input
        // itself is discarded; only end of file or a read error ends the loop.
        if (fds[1].revents) {
            char buf[64];
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                break;
        }
        if (fds[0].revents & (POLLERR | POLLHUP))
            break;
        if ((fds[0].revents & POLLIN) && wl_display_dispatch(display) < 0)
            break;
    }
    // The role objects go first: xdg-shell wants the toplevel destroyed before its xdg_surface,
    // and that before the wl_surface.
    xdg_toplevel_destroy(a.toplevel);
    xdg_surface_destroy(a.xdgSurface);
    wl_surface_destroy(a.surface);
    if (a.buffer)
        wl_buffer_destroy(a.buffer);
    wl_display_flush(display);
    wl_display_disconnect(display);
    // Being closed by the compositor or through standard input counts as success; only a buffer
    // that could not be made gives 1 here.
    return a.failed ? 1 : 0;
}
