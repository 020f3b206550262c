#include "x11_surfaces.h"

#include "platform/ui_thread.h"
#include "qt_convert.h"
#include "ui_lock.h"
#include "x11.h"
#include "x11_stacking.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv::platform::x11 {

namespace {

// Once frames stop coming (a menu or a message box is open), the connection is watched again
// after this long, so what they uncover is repainted.
constexpr int kIdleMs = 100;
// A single image request is kept well below what any server takes.
constexpr std::size_t kMaxImageRequestBytes = 256 * 1024;
// How many times the overlays are put below a dialog of the game's that something (a window
// manager) keeps putting below them again. Then they are left where it wants them, and the
// dialog shows through the holes it leaves in them.
constexpr int kRestacksBelowADialog = 3;

// The rectangles of a region (or of a list of its rectangles) as the server takes them. Every
// request of a frame needs them once, right away: they are made in one buffer that keeps its
// memory.
inline xcb_rectangle_t serverRect(int x, int y, int w, int h, int scale)
{
    return {static_cast<std::int16_t>(x * scale), static_cast<std::int16_t>(y * scale),
            static_cast<std::uint16_t>(w * scale), static_cast<std::uint16_t>(h * scale)};
}

template <class Rects>
const std::vector<xcb_rectangle_t>& nativeRects(const Rects& region, int scale, QPoint at = {})
{
    thread_local std::vector<xcb_rectangle_t> rects;
    rects.clear();
    for (const QRect& r : region)
        rects.push_back(serverRect(r.x() + at.x(), r.y() + at.y(), r.width(), r.height(), scale));
    return rects;
}

template <class Rects>
const std::vector<xcb_rectangle_t>& nativeRectsOf(const Rects& region, int scale, Point at = {})
{
    thread_local std::vector<xcb_rectangle_t> rects;
    rects.clear();
    for (const Rect& r : region)
        rects.push_back(serverRect(r.x + at.x, r.y + at.y, r.width, r.height, scale));
    return rects;
}

std::uint32_t pixelOf(Colour colour)
{
    return colour.rgb();
}

std::unique_ptr<Surfaces>& instance()
{
    static std::unique_ptr<Surfaces> surfaces;
    return surfaces;
}

} // namespace

struct Surfaces::State {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    std::uint8_t depth = 0;
    // One graphics context for each depth drawn at: the root's, and 32 bits for windows with
    // an alpha channel.
    std::unordered_map<std::uint8_t, xcb_gcontext_t> gcs;
    bool broken = false;
    bool unsent = false;
    bool xwayland = false;
    struct Adopted {
        ExposeSink* sink = nullptr;
        std::uint8_t depth = 0;
        QSize size;                   // native pixels, as last known
        std::optional<QRegion> shape; // native pixels; nothing while the whole window shows
        // The bounding shape last asked for, in native pixels, before the dialogs' holes are
        // cut from it: it is set again once they go.
        bool shaped = false;
        std::vector<xcb_rectangle_t> rects;
    };
    std::unordered_map<xcb_window_t, Adopted> windows;

    // Sets a window's bounding shape to these band rectangles, kept with it for its holes.
    void sendBoundingRects(xcb_window_t window, const std::vector<xcb_rectangle_t>& rects)
    {
        // A region's rectangles come in bands from top to bottom, left to right within a band.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_YX_BANDED, window, 0, 0,
                             static_cast<std::uint32_t>(rects.size()), rects.data());
        if (auto it = windows.find(window); it != windows.end()) {
            it->second.shaped = true;
            it->second.rects = rects;
        }
    }
    // The server-side copies of the pictures, made on first use; the game has a handful of
    // pictures that live for the whole run, so the copies are kept.
    std::unordered_map<std::uint64_t, xcb_pixmap_t> pixmaps;

    // The root's children, followed from the server's notifications; events the snapshot
    // already holds (numbered before it) are passed over.
    RootStack stack;
    bool stackKnown = false;
    std::uint32_t stackSince = 0;
    StackingScene scene;
    struct Dialog {
        xcb_window_t client = 0;
        xcb_window_t top = 0; // the root's child that holds it
        int restacksBelow = 0;
    };
    std::vector<Dialog> dialogs;
    // Where the game's dialogs lie on the screen (root coordinates): no overlay shows or takes
    // a press there, wherever it is stacked. Some window managers keep every window they
    // manage below the windows nobody manages, the game's dialogs below its overlays included.
    std::vector<QRect> holes;
    // The overlays not drawn here (the score panel) that have holes cut into them now.
    std::set<xcb_window_t> holedOthers;
    bool replan = false;
    // Whether the account or the game's dialogs changed since the overlays were last placed:
    // while nothing did, they are where they were put, and a frame plans nothing.
    bool stackChanged = true;
    // What the band and the own windows of the scene were last given with.
    std::optional<unsigned> sceneListsMadeAt;
    // An unmapped window of ours whose property changes stamp the server's time.
    xcb_window_t clock = 0;
    xcb_atom_t clockAtom = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> idle;
    QMetaObject::Connection beforeWaiting;
    QElapsedTimer lastRead;

    ~State()
    {
        QObject::disconnect(beforeWaiting);
        notifier.reset();
        idle.reset();
        if (c)
            xcb_disconnect(c);
    }
};

Surfaces* Surfaces::get()
{
    static bool tried = false;
    if (tried)
        return instance().get();
    tried = true;
    const std::string name = x11::displayName();
    if (name.empty())
        return nullptr;
    auto s = std::make_unique<State>();
    int screenNumber = 0;
    s->c = xcb_connect(name.c_str(), &screenNumber);
    if (xcb_connection_has_error(s->c))
        return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(s->c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    const xcb_screen_t* screen = it.data;
    s->root = screen->root;
    s->depth = screen->root_depth;

    // The pictures go to the server as they are in memory: 32 bits a pixel, 0xRRGGBB, in the
    // order of this machine's bytes. Any other screen is left to Qt.
    const bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    if ((s->depth != 24 && s->depth != 32) ||
        setup->image_byte_order !=
            (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return nullptr;
    bool fourBytes = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == s->depth)
            fourBytes = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    bool trueColour = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                trueColour = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                             v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                             v.data->blue_mask == 0xff;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(s->c, &xcb_shape_id);
    if (!fourBytes || !trueColour || !shape || !shape->present)
        return nullptr;

    // Copies never report exposures of their own: the pictures are never obscured.
    const xcb_gcontext_t gc = xcb_generate_id(s->c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(s->c, gc, s->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    s->gcs[s->depth] = gc;

    s->xwayland = x11::xwayland();

    s->clock = xcb_generate_id(s->c);
    const std::uint32_t clockValues[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(s->c, 0, s->clock, s->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      clockValues);
    const char clockName[] = "_KUROVANE_CLOCK";
    if (auto atom = Reply::wrap(xcb_intern_atom_reply(
            s->c, xcb_intern_atom(s->c, 0, sizeof clockName - 1, clockName), nullptr)))
        s->clockAtom = atom->atom;

    // Every window made through the toolkit's connection or this one is the game's.
    for (xcb_connection_t* own : {x11::connection(), s->c})
        if (own) {
            const xcb_setup_t* setup = xcb_get_setup(own);
            s->scene.ownIds.emplace_back(setup->resource_id_base, setup->resource_id_mask);
        }

    instance().reset(new Surfaces(std::move(s)));
    instance()->syncStack();
    qAddPostRoutine(&Surfaces::shutdown);
    return instance().get();
}

Surfaces* Surfaces::ifOpen()
{
    return instance().get();
}

void Surfaces::shutdown()
{
    instance().reset();
}

Surfaces::Surfaces(std::unique_ptr<State> state) : s_(std::move(state))
{
    xcb_flush(s_->c);

    s_->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(s_->c), QSocketNotifier::Read);
    QObject::connect(s_->notifier.get(), &QSocketNotifier::activated, s_->notifier.get(),
                     [this] { poll(); });
    s_->idle = std::make_unique<QTimer>();
    s_->idle->setSingleShot(true);
    s_->idle->setInterval(kIdleMs);
    QObject::connect(s_->idle.get(), &QTimer::timeout, s_->idle.get(), [this] {
        if (!s_->broken)
            s_->notifier->setEnabled(true);
        // What arrived while nobody watched is in the socket or already in xcb's queue,
        // which the notifier would not announce.
        poll();
    });
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        s_->beforeWaiting = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                             s_->notifier.get(), [this] {
                                                 if (s_->unsent)
                                                     flush();
                                             });
    }
}

Surfaces::~Surfaces() = default;

void Surfaces::adopt(WId id, ExposeSink& sink)
{
    const auto window = static_cast<xcb_window_t>(id);
    if (xcb_connection_t* qt = x11::connection()) {
        // The reply also means the server has created the window: from here on our requests
        // on it cannot come before it exists.
        auto attributes = Reply::wrap(
            xcb_get_window_attributes_reply(qt, xcb_get_window_attributes(qt, window), nullptr));
        if (attributes && (attributes->your_event_mask & XCB_EVENT_MASK_EXPOSURE)) {
            const std::uint32_t mask = attributes->your_event_mask & ~XCB_EVENT_MASK_EXPOSURE;
            xcb_change_window_attributes(qt, window, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(qt);
        }
    }
    State::Adopted adopted{&sink, s_->depth, {}, std::nullopt, false, {}};
    if (auto geometry =
            Reply::wrap(xcb_get_geometry_reply(s_->c, xcb_get_geometry(s_->c, window), nullptr))) {
        adopted.depth = geometry->depth;
        adopted.size = QSize(geometry->width, geometry->height);
    }
    if (adopted.depth == 32 && s_->xwayland) {
        // What the compositor sees of the window before anything is painted there must be
        // transparent, not whatever lay in the memory it was given.
        const std::uint32_t transparent = 0;
        xcb_change_window_attributes(s_->c, window, XCB_CW_BACK_PIXEL, &transparent);
    }
    s_->windows[window] = adopted;
    s_->unsent = true;
}

namespace {

// All of a window, whatever its size: what a sink is told when the window may have lost any
// of its pixels.
const QRegion kWholeWindow(QRect(QPoint(0, 0), QSize(0x7fff, 0x7fff)));

} // namespace

void Surfaces::exposeAll()
{
    for (auto& [window, adopted] : s_->windows)
        adopted.sink->exposed(kWholeWindow);
}

void Surfaces::exposeBelow(xcb_window_t window)
{
    const auto at = s_->stack.indexOf(window);
    for (auto& [other, adopted] : s_->windows) {
        if (other == window)
            continue;
        const auto below = s_->stack.indexOf(other);
        // Without an account of the stack any of them may lie below.
        if (at && below && (*below > *at || !s_->stack.children()[*below].mapped))
            continue;
        adopted.sink->exposed(kWholeWindow);
    }
}

void Surfaces::release(WId id)
{
    s_->windows.erase(static_cast<xcb_window_t>(id));
}

void Surfaces::pollUnlessRecent()
{
    // A read costs the frame a call into the system, and little comes in while frames come
    // (what a frame's own write reads in is taken with it): the socket is read every few
    // frames.
    constexpr qint64 kReadEveryNs = 200'000'000;
    if (!s_->lastRead.isValid() || s_->lastRead.nsecsElapsed() > kReadEveryNs)
        poll();
}

void Surfaces::poll()
{
    if (s_->broken)
        return;
    s_->lastRead.start();
    // One read of the socket; what comes in meanwhile waits for the next call.
    if (xcb_generic_event_t* event = xcb_poll_for_event(s_->c)) {
        handle(event);
        std::free(event);
    }
    takeQueued();
    checkBroken();
}

void Surfaces::checkBroken()
{
    if (!xcb_connection_has_error(s_->c))
        return;
    // The server is gone; Qt's own connection ends the program. Until then nothing is read
    // or sent here.
    s_->broken = true;
    runOnUiThread([this] { s_->notifier->setEnabled(false); });
}

void Surfaces::handle(void* raw)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    switch (event->response_type & 0x7f) {
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->event != s_->root) {
            // A dialog of ours went into a window manager's frame (or out of it).
            resolveDialogs();
            return;
        }
        followRoot(event);
        return;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->event != s_->root) {
            s_->replan = true; // a dialog of ours shows
            return;
        }
        followRoot(event);
        return;
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
        // Root children only; a dialog's own notifications tell nothing its frame's do not.
        // Each of these events names the window it was reported on right after its number.
        if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->event == s_->root)
            followRoot(event);
        return;
    default:
        // Errors included: a request on a window that Qt has just destroyed changes nothing.
        return;
    }
}

std::optional<QPoint> Surfaces::pointer()
{
    if (s_->broken)
        return std::nullopt;
    s_->unsent = false; // the request goes out with whatever waits before it
    auto reply =
        Reply::wrap(xcb_query_pointer_reply(s_->c, xcb_query_pointer(s_->c, s_->root), nullptr));
    // The events read with the reply would not wake the notifier.
    poll();
    if (!reply)
        return std::nullopt;
    return QPoint(reply->root_x, reply->root_y);
}

namespace {

// The graphics context for drawables of a depth, made on first use.
xcb_gcontext_t gcFor(xcb_connection_t* c, xcb_window_t root,
                     std::unordered_map<std::uint8_t, xcb_gcontext_t>& gcs, std::uint8_t depth)
{
    auto it = gcs.find(depth);
    if (it != gcs.end())
        return it->second;
    // A context is made on a drawable of its depth; a small pixmap serves and goes again.
    const xcb_pixmap_t scratch = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, scratch, root, 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc, scratch, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    xcb_free_pixmap(c, scratch);
    return gcs[depth] = gc;
}

} // namespace

bool Surfaces::showsOutsideShapes() const
{
    return s_->xwayland;
}

void Surfaces::setShape(WId id, bool shaped, const QRegion& nativeRegion)
{
    const auto window = static_cast<xcb_window_t>(id);
    s_->unsent = true;
    bool keepPixels = false;
    auto it = s_->windows.find(window);
    if (it != s_->windows.end()) {
        State::Adopted& w = it->second;
        if (s_->xwayland && w.depth == 32) {
            // Cleared while it still belongs to the window: once outside the shape it can no
            // longer be drawn on, and the compositor would go on showing it.
            const QRegion before = w.shape ? *w.shape : QRegion(QRect(QPoint(0, 0), w.size));
            const QRegion gone = shaped ? before - nativeRegion : QRegion();
            if (!gone.isEmpty()) {
                const std::uint32_t values[] = {0, XCB_NONE};
                const xcb_gcontext_t gc = gcFor(s_->c, s_->root, s_->gcs, w.depth);
                xcb_change_gc(s_->c, gc, XCB_GC_FOREGROUND | XCB_GC_CLIP_MASK, values);
                const std::vector<xcb_rectangle_t>& rects = nativeRects(gone, 1);
                xcb_poly_fill_rectangle(s_->c, window, gc, static_cast<std::uint32_t>(rects.size()),
                                        rects.data());
            }
        }
        w.shape = shaped ? std::optional<QRegion>(nativeRegion) : std::nullopt;
        // The server paints the background over what a new shape uncovers, and when that is
        // more than a couple of dozen rectangles, over their whole bounding box: the sprites
        // inside it that did not change would be wiped out, and they are not painted again
        // with this frame. Without a background for the moment of the request it paints
        // nothing; all that the shape uncovers is painted right after it anyway.
        keepPixels = s_->xwayland && w.depth == 32;
    }
    if (keepPixels) {
        const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(s_->c, window, XCB_CW_BACK_PIXMAP, &none);
    }
    if (!shaped) {
        xcb_shape_mask(s_->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
        if (it != s_->windows.end()) {
            it->second.shaped = false;
            it->second.rects.clear();
        }
    } else {
        const std::vector<xcb_rectangle_t>& rects = nativeRects(nativeRegion, 1);
        s_->sendBoundingRects(window, rects);
    }
    cutHoles(window);
    if (keepPixels) {
        // Transparent again for whatever else may uncover part of the window.
        const std::uint32_t transparent = 0;
        xcb_change_window_attributes(s_->c, window, XCB_CW_BACK_PIXEL, &transparent);
    }
    // What it no longer covers of the game's windows under it shows their old pixels, or none.
    exposeBelow(window);
}

void Surfaces::setShapeRects(WId id, const std::vector<Rect>& bands, int scale)
{
    const auto window = static_cast<xcb_window_t>(id);
    auto it = s_->windows.find(window);
    if (bands.empty() || (it != s_->windows.end() && s_->xwayland && it->second.depth == 32)) {
        // What leaves the shape is cleared there, which takes the region.
        thread_local std::vector<QRect> native;
        native.clear();
        for (const Rect& r : bands)
            native.emplace_back(r.x * scale, r.y * scale, r.width * scale, r.height * scale);
        QRegion region;
        region.setRects(native.data(), static_cast<int>(native.size()));
        setShape(id, true, region);
        return;
    }
    s_->unsent = true;
    if (it != s_->windows.end())
        it->second.shape.reset(); // kept only where what leaves it is cleared
    s_->sendBoundingRects(window, nativeRectsOf(bands, scale));
    cutHoles(window);
    exposeBelow(window);
}

void Surfaces::fill(WId id, const Region& region, Colour colour, int scale)
{
    if (region.isEmpty())
        return;
    auto it = s_->windows.find(static_cast<xcb_window_t>(id));
    const std::uint8_t depth = it != s_->windows.end() ? it->second.depth : s_->depth;
    // At 32 bits the top byte is alpha, and a fill must be opaque like the pictures.
    const std::uint32_t opaque = depth == 32 ? 0xff000000u : 0u;
    const std::uint32_t values[] = {pixelOf(colour) | opaque, XCB_NONE};
    const xcb_gcontext_t gc = gcFor(s_->c, s_->root, s_->gcs, depth);
    xcb_change_gc(s_->c, gc, XCB_GC_FOREGROUND | XCB_GC_CLIP_MASK, values);
    const std::vector<xcb_rectangle_t>& rects = nativeRectsOf(region, scale);
    xcb_poly_fill_rectangle(s_->c, static_cast<xcb_drawable_t>(id), gc,
                            static_cast<std::uint32_t>(rects.size()), rects.data());
    s_->unsent = true;
}

void Surfaces::copyPicture(WId id, const Picture& picture, Point at, const Region& clip, int scale,
                           Point clipAt)
{
    if (clip.isEmpty() || picture.isNull())
        return;
    auto w = s_->windows.find(static_cast<xcb_window_t>(id));
    const std::uint8_t depth = w != s_->windows.end() ? w->second.depth : s_->depth;
    const auto key =
        (static_cast<std::uint64_t>(picture.id()) * 8 + static_cast<unsigned>(scale)) * 64 + depth;
    auto it = s_->pixmaps.find(key);
    if (it == s_->pixmaps.end()) {
        const QImage& image = imageOf(picture);
        const QImage scaled = scale == 1 ? image : image.scaled(image.size() * scale);
        const xcb_pixmap_t pixmap = xcb_generate_id(s_->c);
        xcb_create_pixmap(s_->c, depth, pixmap, s_->root,
                          static_cast<std::uint16_t>(scaled.width()),
                          static_cast<std::uint16_t>(scaled.height()));
        putImage(pixmap, scaled, QPoint(0, 0), depth);
        it = s_->pixmaps.emplace(key, pixmap).first;
    }
    const xcb_gcontext_t gc = gcFor(s_->c, s_->root, s_->gcs, depth);
    const std::vector<xcb_rectangle_t>& rects = nativeRectsOf(clip, scale, clipAt);
    xcb_set_clip_rectangles(s_->c, XCB_CLIP_ORDERING_YX_BANDED, gc, 0, 0,
                            static_cast<std::uint32_t>(rects.size()), rects.data());
    xcb_copy_area(s_->c, it->second, static_cast<xcb_drawable_t>(id), gc, 0, 0,
                  static_cast<std::int16_t>(at.x * scale), static_cast<std::int16_t>(at.y * scale),
                  static_cast<std::uint16_t>(picture.width() * scale),
                  static_cast<std::uint16_t>(picture.height() * scale));
    s_->unsent = true;
}

void Surfaces::putImage(WId id, const QImage& image, QPoint nativeTopLeft)
{
    auto w = s_->windows.find(static_cast<xcb_window_t>(id));
    putImage(static_cast<xcb_drawable_t>(id), image, nativeTopLeft,
             w != s_->windows.end() ? w->second.depth : s_->depth);
}

void Surfaces::putImage(std::uint32_t drawable, const QImage& image, QPoint nativeTopLeft,
                        std::uint8_t depth)
{
    if (image.isNull())
        return;
    // RGB32 keeps 0xff in the top byte: opaque, where the drawable has an alpha channel.
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const xcb_gcontext_t gc = gcFor(s_->c, s_->root, s_->gcs, depth);
    const std::uint32_t none = XCB_NONE;
    xcb_change_gc(s_->c, gc, XCB_GC_CLIP_MASK, &none);
    const auto line = static_cast<std::size_t>(rgb.bytesPerLine());
    const std::size_t maxBytes =
        std::min(kMaxImageRequestBytes,
                 static_cast<std::size_t>(xcb_get_maximum_request_length(s_->c)) * 4 - 64);
    const int rowsPerRequest = std::max(1, static_cast<int>(maxBytes / line));
    for (int y = 0; y < rgb.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, rgb.height() - y);
        xcb_put_image(s_->c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc,
                      static_cast<std::uint16_t>(rgb.width()), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(nativeTopLeft.x()),
                      static_cast<std::int16_t>(nativeTopLeft.y() + y), 0, depth,
                      static_cast<std::uint32_t>(line * static_cast<std::size_t>(rows)),
                      rgb.constScanLine(y));
    }
    s_->unsent = true;
}

// ---- Stacking ----

void Surfaces::syncStack()
{
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(s_->c, s_->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(s_->c, s_->root);
    s_->stackSince = treeCookie.sequence;
    auto tree = Reply::wrap(xcb_query_tree_reply(s_->c, treeCookie, nullptr));
    if (!tree)
        return;
    const xcb_window_t* ids = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(s_->c, ids[i]));
        geometries.push_back(xcb_get_geometry(s_->c, ids[i]));
    }
    std::vector<RootStack::Child> children;
    for (int i = 0; i < count; ++i) {
        auto a = Reply::wrap(
            xcb_get_window_attributes_reply(s_->c, attributes[std::size_t(i)], nullptr));
        auto g = Reply::wrap(xcb_get_geometry_reply(s_->c, geometries[std::size_t(i)], nullptr));
        if (!a || !g)
            continue; // gone meanwhile
        const int border = 2 * g->border_width;
        children.push_back({ids[i], QRect(g->x, g->y, g->width + border, g->height + border),
                            a->override_redirect != 0, a->map_state == XCB_MAP_STATE_VIEWABLE,
                            a->_class == XCB_WINDOW_CLASS_INPUT_ONLY});
    }
    s_->stack.reset(std::move(children));
    s_->stackKnown = true;
}

void Surfaces::followRoot(const void* raw)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    if (!s_->stackKnown || static_cast<std::int32_t>(event->full_sequence - s_->stackSince) < 0)
        return;
    RootStack& stack = s_->stack;
    bool changed = true;
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (e->parent != s_->root)
            return;
        const int border = 2 * e->border_width;
        RootStack::Child child{e->window, QRect(e->x, e->y, e->width + border, e->height + border),
                               e->override_redirect != 0, false, false};
        // Whether a window nobody manages shows anything is asked once: it could be a locker.
        if (child.overrideRedirect)
            if (auto a = Reply::wrap(xcb_get_window_attributes_reply(
                    s_->c, xcb_get_window_attributes(s_->c, e->window), nullptr)))
                child.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        stack.created(child);
        break;
    }
    case XCB_DESTROY_NOTIFY:
        stack.destroyed(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        break;
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        stack.mapped(e->window, e->override_redirect != 0);
        // A window that could be a screen locker has just come: the overlays must not stay
        // above it even until the next frame.
        if (const auto at = stack.indexOf(e->window);
            at && !s_->scene.isOwn(e->window) &&
            isLocker(stack.children()[*at], s_->scene.playArea))
            s_->replan = true;
        break;
    }
    case XCB_UNMAP_NOTIFY:
        stack.unmapped(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        const int border = 2 * e->border_width;
        stack.configured(e->window, QRect(e->x, e->y, e->width + border, e->height + border),
                         e->above_sibling, e->override_redirect != 0);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        stack.reparented(e->window, e->parent == s_->root, QRect(e->x, e->y, 1, 1),
                         e->override_redirect != 0);
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        stack.circulated(e->window, e->place == XCB_PLACE_ON_TOP);
        break;
    }
    default:
        changed = false;
        break;
    }
    if (changed) {
        s_->stackChanged = true;
        // A window that came, went or moved may have uncovered any part of the game's.
        exposeAll();
        if (!s_->dialogs.empty() || !s_->holes.empty())
            updateHoles();
    }
    // While a dialog of the game's shows, nothing else brings the overlays below it again.
    if (changed && !s_->dialogs.empty())
        s_->replan = true;
}

// ---- The dialogs' holes ----

std::optional<QRect> Surfaces::rootRectOf(std::uint32_t window) const
{
    const auto at = s_->stack.indexOf(window);
    if (!at)
        return std::nullopt;
    return s_->stack.children()[*at].rect;
}

void Surfaces::cutHoles(std::uint32_t window)
{
    if (s_->holes.empty())
        return;
    const std::optional<QRect> place = rootRectOf(window);
    if (!place)
        return;
    thread_local std::vector<xcb_rectangle_t> cut;
    cut.clear();
    for (const QRect& hole : s_->holes) {
        const QRect r = (hole & *place).translated(-place->topLeft());
        if (!r.isEmpty())
            cut.push_back({static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                           static_cast<std::uint16_t>(r.width()),
                           static_cast<std::uint16_t>(r.height())});
    }
    if (cut.empty())
        return;
    const auto it = s_->windows.find(window);
    if (s_->xwayland && it != s_->windows.end() && it->second.depth == 32) {
        // Cleared first: the compositor would go on showing what leaves the shape.
        const std::uint32_t values[] = {0, XCB_NONE};
        const xcb_gcontext_t gc = gcFor(s_->c, s_->root, s_->gcs, it->second.depth);
        xcb_change_gc(s_->c, gc, XCB_GC_FOREGROUND | XCB_GC_CLIP_MASK, values);
        xcb_poly_fill_rectangle(s_->c, window, gc, static_cast<std::uint32_t>(cut.size()),
                                cut.data());
    }
    xcb_shape_rectangles(s_->c, XCB_SHAPE_SO_SUBTRACT, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<std::uint32_t>(cut.size()), cut.data());
    s_->unsent = true;
}

void Surfaces::updateHoles()
{
    std::vector<QRect> holes;
    for (const State::Dialog& d : s_->dialogs) {
        const auto at = d.top ? s_->stack.indexOf(d.top) : std::nullopt;
        if (at && s_->stack.children()[*at].mapped)
            holes.push_back(s_->stack.children()[*at].rect);
    }
    if (holes == s_->holes)
        return;
    const std::vector<QRect> before = std::exchange(s_->holes, std::move(holes));
    auto meets = [](const std::vector<QRect>& holes, const QRect& place) {
        return std::any_of(holes.begin(), holes.end(),
                           [&](const QRect& h) { return h.intersects(place); });
    };
    // The windows drawn here get their shape again, less the holes of now; what the old holes
    // leave is painted again.
    for (auto& [window, adopted] : s_->windows) {
        const std::optional<QRect> place = rootRectOf(window);
        if (!place || (!meets(before, *place) && !meets(s_->holes, *place)))
            continue;
        if (adopted.shaped)
            xcb_shape_rectangles(
                s_->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, window,
                0, 0, static_cast<std::uint32_t>(adopted.rects.size()), adopted.rects.data());
        else
            xcb_shape_mask(s_->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
        cutHoles(window);
        adopted.sink->exposed(kWholeWindow);
        s_->unsent = true;
    }
    // The other overlays show their whole window, less the holes.
    std::set<xcb_window_t> others(s_->scene.own.begin(), s_->scene.own.end());
    others.insert(s_->holedOthers.begin(), s_->holedOthers.end());
    for (xcb_window_t window : others) {
        if (s_->windows.contains(window))
            continue;
        const auto at = s_->stack.indexOf(window);
        if (!at || s_->stack.children()[*at].inputOnly)
            continue;
        const QRect place = s_->stack.children()[*at].rect;
        if (meets(s_->holes, place)) {
            xcb_shape_mask(s_->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
            cutHoles(window);
            s_->holedOthers.insert(window);
        } else if (s_->holedOthers.erase(window)) {
            xcb_shape_mask(s_->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
            s_->unsent = true;
        }
    }
}

void Surfaces::restackBand(const std::vector<WId>& band, const std::vector<WId>& own,
                           const QRect& playArea, std::optional<unsigned> listsMadeAt)
{
    const bool sameScene = !s_->stackChanged && playArea == s_->scene.playArea;
    if (sameScene && listsMadeAt && listsMadeAt == s_->sceneListsMadeAt)
        return;
    s_->sceneListsMadeAt = listsMadeAt;
    const bool sameBand =
        std::equal(band.begin(), band.end(), s_->scene.band.begin(), s_->scene.band.end(),
                   [](WId a, XWindow b) { return static_cast<XWindow>(a) == b; });
    const bool sameOwn =
        own.size() == s_->scene.own.size() && std::all_of(own.begin(), own.end(), [this](WId w) {
            return s_->scene.own.contains(static_cast<XWindow>(w));
        });
    if (sameBand && sameOwn && sameScene)
        return;
    s_->scene.band.clear();
    for (WId w : band)
        s_->scene.band.push_back(static_cast<XWindow>(w));
    s_->scene.own.clear();
    for (WId w : own)
        s_->scene.own.insert(static_cast<XWindow>(w));
    s_->scene.playArea = playArea;
    restack();
}

void Surfaces::restack()
{
    s_->replan = false;
    if (s_->broken || !s_->stackKnown)
        return;
    s_->stackChanged = false;
    s_->scene.dialogs.clear();
    for (const State::Dialog& d : s_->dialogs)
        if (d.top && d.restacksBelow < kRestacksBelowADialog)
            s_->scene.dialogs.insert(d.top);
    // An overlay hidden since the band was given stays where it is. One the server has not
    // told of yet is moved all the same: it is on its way.
    StackingScene scene = s_->scene;
    std::erase_if(scene.band, [this](XWindow w) {
        const auto at = s_->stack.indexOf(w);
        return at && !s_->stack.children()[*at].mapped;
    });
    const auto plan = planRestack(s_->stack, scene);
    if (!plan)
        return;
    if (plan->kind == Restack::Kind::Below)
        for (State::Dialog& d : s_->dialogs)
            if (d.top == plan->sibling)
                ++d.restacksBelow;
    const auto& band = scene.band;
    for (std::size_t i = 0; i < band.size(); ++i) {
        std::uint32_t values[2];
        std::uint16_t mask = XCB_CONFIG_WINDOW_STACK_MODE;
        if (i > 0) {
            values[0] = band[i - 1];
            values[1] = XCB_STACK_MODE_BELOW;
            mask |= XCB_CONFIG_WINDOW_SIBLING;
        } else if (plan->kind == Restack::Kind::Top) {
            values[0] = XCB_STACK_MODE_ABOVE;
        } else {
            values[0] = plan->sibling;
            values[1] =
                plan->kind == Restack::Kind::Above ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
            mask |= XCB_CONFIG_WINDOW_SIBLING;
        }
        xcb_configure_window(s_->c, band[i], mask, values);
    }
    // The account changes only by what the server reports: a request it refuses (a sibling
    // that went meanwhile) changes nothing there either.
    s_->unsent = true;
}

void Surfaces::placeBeforeMap(WId id, const QRect& playArea)
{
    if (s_->broken || !s_->stackKnown)
        return;
    const auto window = static_cast<xcb_window_t>(id);
    for (const RootStack::Child& c : s_->stack.children()) {
        if (!c.mapped || c.id == window || s_->scene.isOwn(c.id) || !isLocker(c, playArea))
            continue;
        if (xcb_connection_t* qt = x11::connection())
            std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        const std::uint32_t values[] = {c.id, XCB_STACK_MODE_BELOW};
        xcb_configure_window(s_->c, window,
                             XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        // The window is mapped through Qt's connection: the restack must be done by then.
        std::free(xcb_get_input_focus_reply(s_->c, xcb_get_input_focus(s_->c), nullptr));
        s_->unsent = false;
        return;
    }
}

void Surfaces::addDialog(WId id)
{
    const auto window = static_cast<xcb_window_t>(id);
    // Made through Qt's connection: the server must know it before requests come from here.
    if (xcb_connection_t* qt = x11::connection())
        std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    // Its reparenting into a window manager's frame, its map and its end are told to us.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(s_->c, window, XCB_CW_EVENT_MASK, &mask);
    s_->dialogs.push_back({window, 0});
    resolveDialogs();
    watchNow();
}

void Surfaces::removeDialog(WId id)
{
    const auto window = static_cast<xcb_window_t>(id);
    std::erase_if(s_->dialogs, [window](const State::Dialog& d) { return d.client == window; });
    s_->stackChanged = true;
    const std::uint32_t none = 0;
    xcb_change_window_attributes(s_->c, window, XCB_CW_EVENT_MASK, &none);
    s_->unsent = true;
    updateHoles();
}

void Surfaces::resolveDialogs()
{
    s_->stackChanged = true;
    for (State::Dialog& d : s_->dialogs) {
        xcb_window_t w = d.client;
        const xcb_window_t before = d.top;
        d.top = 0;
        for (int level = 0; level < 16 && w; ++level) {
            auto tree = Reply::wrap(xcb_query_tree_reply(s_->c, xcb_query_tree(s_->c, w), nullptr));
            if (!tree)
                break;
            if (tree->parent == s_->root) {
                d.top = w;
                break;
            }
            w = tree->parent;
        }
        if (d.top != before)
            d.restacksBelow = 0;
    }
    s_->replan = true;
    updateHoles();
}

void Surfaces::watchNow()
{
    s_->idle->stop();
    if (!s_->broken)
        s_->notifier->setEnabled(true);
    poll();
}

std::optional<std::uint32_t> Surfaces::serverTime()
{
    if (s_->broken || !s_->clockAtom)
        return std::nullopt;
    xcb_change_property(s_->c, XCB_PROP_MODE_APPEND, s_->clock, s_->clockAtom, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(s_->c);
    s_->unsent = false;
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(s_->c);
        if (!event) {
            checkBroken();
            return std::nullopt;
        }
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (e->window == s_->clock) {
                const std::uint32_t time = e->time;
                std::free(event);
                return time;
            }
        }
        handle(event);
        std::free(event);
    }
}

void Surfaces::flush()
{
    s_->unsent = false;
    if (s_->broken)
        return;
    xcb_flush(s_->c);
    // Writing reads in what the server sent meanwhile, and the watch on the socket would
    // not see it: it is taken now, and a restack it calls for goes out at once.
    if (takeQueued()) {
        s_->unsent = false;
        xcb_flush(s_->c);
    }
}

bool Surfaces::takeQueued()
{
    for (xcb_generic_event_t* event = xcb_poll_for_queued_event(s_->c); event;
         event = xcb_poll_for_queued_event(s_->c)) {
        handle(event);
        std::free(event);
    }
    if (!s_->replan || s_->scene.band.empty())
        return false;
    restack();
    return s_->unsent;
}

void Surfaces::frameSent()
{
    // A tick of its own thread: the UI thread goes on watching the connection, which wakes
    // it only for the rare events that come now.
    if (!onUiThread())
        return;
    s_->notifier->setEnabled(false);
    s_->idle->start();
}

} // namespace kv::platform::x11
