#include "x11_surfaces.h"

#include "x11.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace kv::platform::x11 {

bool alreadyPainted(const Exposure& exposure, const PaintedAfterShape& painted)
{
    if (!painted.valid || exposure.sequence != painted.shapeSequence || exposure.rect.isEmpty())
        return false;
    // A region's rectangles do not overlap, so the rectangle lies inside the region exactly
    // when the parts of it they cover add up to the whole of it. Every frame brings a few
    // dozen exposures, and this needs no region to be made for each.
    const qint64 whole = qint64(exposure.rect.width()) * exposure.rect.height();
    qint64 covered = 0;
    for (const QRect& r : painted.area) {
        const QRect common = r.intersected(exposure.rect);
        if (!common.isEmpty())
            covered += qint64(common.width()) * common.height();
    }
    return covered == whole;
}

namespace {

// Once frames stop coming (a menu or a message box is open), the connection is watched again
// after this long, so what they uncover is repainted.
constexpr int kIdleMs = 100;
// A single image request is kept well below what any server takes.
constexpr std::size_t kMaxImageRequestBytes = 256 * 1024;

std::vector<xcb_rectangle_t> nativeRects(const QRegion& region, int scale)
{
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(static_cast<std::size_t>(region.rectCount()));
    for (const QRect& r : region)
        rects.push_back({static_cast<std::int16_t>(r.x() * scale), static_cast<std::int16_t>(r.y() * scale),
                         static_cast<std::uint16_t>(r.width() * scale),
                         static_cast<std::uint16_t>(r.height() * scale)});
    return rects;
}

std::uint32_t pixelOf(const QColor& colour)
{
    return (static_cast<std::uint32_t>(colour.red()) << 16) |
           (static_cast<std::uint32_t>(colour.green()) << 8) | static_cast<std::uint32_t>(colour.blue());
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
    xcb_gcontext_t gc = 0;
    bool broken = false;
    bool unsent = false;
    struct Adopted {
        ExposeSink* sink = nullptr;
        PaintedAfterShape painted;
    };
    std::unordered_map<xcb_window_t, Adopted> windows;
    // The server-side copies of the pictures, made on first use; the game has a handful of
    // pictures that live for the whole run, so the copies are kept.
    std::unordered_map<qint64, xcb_pixmap_t> pixmaps;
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
        setup->image_byte_order != (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return nullptr;
    bool fourBytes = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == s->depth)
            fourBytes = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    bool trueColour = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                trueColour = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                             v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(s->c, &xcb_shape_id);
    if (!fourBytes || !trueColour || !shape || !shape->present)
        return nullptr;

    // Copies never report exposures of their own: the pictures are never obscured.
    s->gc = xcb_generate_id(s->c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(s->c, s->gc, s->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

    instance().reset(new Surfaces(std::move(s)));
    qAddPostRoutine(&Surfaces::shutdown);
    return instance().get();
}

Surfaces* Surfaces::ifOpen() { return instance().get(); }

void Surfaces::shutdown() { instance().reset(); }

Surfaces::Surfaces(std::unique_ptr<State> state) : s_(std::move(state))
{
    xcb_flush(s_->c);

    s_->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(s_->c), QSocketNotifier::Read);
    QObject::connect(s_->notifier.get(), &QSocketNotifier::activated, s_->notifier.get(), [this] { poll(); });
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
        auto attributes =
            Reply::wrap(xcb_get_window_attributes_reply(qt, xcb_get_window_attributes(qt, window), nullptr));
        if (attributes && (attributes->your_event_mask & XCB_EVENT_MASK_EXPOSURE)) {
            const std::uint32_t mask = attributes->your_event_mask & ~XCB_EVENT_MASK_EXPOSURE;
            xcb_change_window_attributes(qt, window, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(qt);
        }
    }
    const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(s_->c, window, XCB_CW_EVENT_MASK, &mask);
    s_->windows[window] = {&sink, {}};
    s_->unsent = true;
}

void Surfaces::release(WId id) { s_->windows.erase(static_cast<xcb_window_t>(id)); }

void Surfaces::pollUnlessRecent()
{
    constexpr qint64 kMomentNs = 2'000'000;
    if (!s_->lastRead.isValid() || s_->lastRead.nsecsElapsed() > kMomentNs)
        poll();
}

void Surfaces::poll()
{
    if (s_->broken)
        return;
    s_->lastRead.start();
    // One read of the socket; what comes in meanwhile waits for the next call.
    for (xcb_generic_event_t* event = xcb_poll_for_event(s_->c); event;
         event = xcb_poll_for_queued_event(s_->c)) {
        handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(s_->c)) {
        // The server is gone; Qt's own connection ends the program. Until then nothing is
        // read or sent here.
        s_->broken = true;
        s_->notifier->setEnabled(false);
    }
}

void Surfaces::handle(void* raw)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        auto it = s_->windows.find(e->window);
        if (it == s_->windows.end())
            return;
        const Exposure exposure{QRect(e->x, e->y, e->width, e->height), event->full_sequence};
        if (!alreadyPainted(exposure, it->second.painted))
            it->second.sink->exposed(QRegion(exposure.rect));
        return;
    }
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
    auto reply = Reply::wrap(xcb_query_pointer_reply(s_->c, xcb_query_pointer(s_->c, s_->root), nullptr));
    // The events read with the reply would not wake the notifier.
    poll();
    if (!reply)
        return std::nullopt;
    return QPoint(reply->root_x, reply->root_y);
}

std::uint32_t Surfaces::setShape(WId id, bool shaped, const QRegion& nativeRegion)
{
    const auto window = static_cast<xcb_window_t>(id);
    s_->unsent = true;
    if (!shaped)
        return xcb_shape_mask(s_->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE).sequence;
    const std::vector<xcb_rectangle_t> rects = nativeRects(nativeRegion, 1);
    // A region's rectangles come in bands from top to bottom, left to right within a band.
    return xcb_shape_rectangles(s_->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                                window, 0, 0, static_cast<std::uint32_t>(rects.size()), rects.data())
        .sequence;
}

void Surfaces::paintedAfterShape(WId id, std::uint32_t shapeSequence, const QRegion& nativeArea)
{
    auto it = s_->windows.find(static_cast<xcb_window_t>(id));
    if (it != s_->windows.end())
        it->second.painted = {shapeSequence, nativeArea, true};
}

void Surfaces::fill(WId id, const QRegion& region, const QColor& colour, int scale)
{
    if (region.isEmpty())
        return;
    // On a 32-bit screen the top byte is alpha, and a fill must be opaque like the pictures.
    const std::uint32_t opaque = s_->depth == 32 ? 0xff000000u : 0u;
    const std::uint32_t values[] = {pixelOf(colour) | opaque, XCB_NONE};
    xcb_change_gc(s_->c, s_->gc, XCB_GC_FOREGROUND | XCB_GC_CLIP_MASK, values);
    const std::vector<xcb_rectangle_t> rects = nativeRects(region, scale);
    xcb_poly_fill_rectangle(s_->c, static_cast<xcb_drawable_t>(id), s_->gc,
                            static_cast<std::uint32_t>(rects.size()), rects.data());
    s_->unsent = true;
}

void Surfaces::copyPicture(WId id, const QImage& picture, QPoint at, const QRegion& clip, int scale)
{
    if (clip.isEmpty() || picture.isNull())
        return;
    const qint64 key = picture.cacheKey() * 8 + scale;
    auto it = s_->pixmaps.find(key);
    if (it == s_->pixmaps.end()) {
        const QImage scaled = scale == 1 ? picture : picture.scaled(picture.size() * scale);
        const xcb_pixmap_t pixmap = xcb_generate_id(s_->c);
        xcb_create_pixmap(s_->c, s_->depth, pixmap, s_->root, static_cast<std::uint16_t>(scaled.width()),
                          static_cast<std::uint16_t>(scaled.height()));
        putImage(pixmap, scaled, QPoint(0, 0));
        it = s_->pixmaps.emplace(key, pixmap).first;
    }
    const std::vector<xcb_rectangle_t> rects = nativeRects(clip, scale);
    xcb_set_clip_rectangles(s_->c, XCB_CLIP_ORDERING_YX_BANDED, s_->gc, 0, 0,
                            static_cast<std::uint32_t>(rects.size()), rects.data());
    xcb_copy_area(s_->c, it->second, static_cast<xcb_drawable_t>(id), s_->gc, 0, 0,
                  static_cast<std::int16_t>(at.x() * scale), static_cast<std::int16_t>(at.y() * scale),
                  static_cast<std::uint16_t>(picture.width() * scale),
                  static_cast<std::uint16_t>(picture.height() * scale));
    s_->unsent = true;
}

void Surfaces::putImage(WId id, const QImage& image, QPoint nativeTopLeft)
{
    if (image.isNull())
        return;
    const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const std::uint32_t none = XCB_NONE;
    xcb_change_gc(s_->c, s_->gc, XCB_GC_CLIP_MASK, &none);
    const auto line = static_cast<std::size_t>(rgb.bytesPerLine());
    const std::size_t maxBytes =
        std::min(kMaxImageRequestBytes, static_cast<std::size_t>(xcb_get_maximum_request_length(s_->c)) * 4 - 64);
    const int rowsPerRequest = std::max(1, static_cast<int>(maxBytes / line));
    for (int y = 0; y < rgb.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, rgb.height() - y);
        xcb_put_image(s_->c, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(id), s_->gc,
                      static_cast<std::uint16_t>(rgb.width()), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(nativeTopLeft.x()), static_cast<std::int16_t>(nativeTopLeft.y() + y),
                      0, s_->depth, static_cast<std::uint32_t>(line * static_cast<std::size_t>(rows)),
                      rgb.constScanLine(y));
    }
    s_->unsent = true;
}

void Surfaces::stackOnTop(WId id)
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(s_->c, static_cast<xcb_window_t>(id), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    s_->unsent = true;
}

void Surfaces::stackBelow(WId id, WId sibling)
{
    const std::uint32_t values[] = {static_cast<std::uint32_t>(sibling), XCB_STACK_MODE_BELOW};
    xcb_configure_window(s_->c, static_cast<xcb_window_t>(id),
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    s_->unsent = true;
}

void Surfaces::flush()
{
    s_->unsent = false;
    if (!s_->broken)
        xcb_flush(s_->c);
}

void Surfaces::frameSent()
{
    s_->notifier->setEnabled(false);
    s_->idle->start();
}

} // namespace kv::platform::x11
