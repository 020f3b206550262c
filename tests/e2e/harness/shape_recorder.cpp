/*
 * Taps the SHAPE requests of X clients through the RECORD extension and keeps, per window, the
 * bounding shapes it was given and when each was read. The recording streams in over data_, while
 * x_ controls it and answers questions about windows. Recorded requests are taken in only while
 * pump() runs: it leads through RecordingCallback to request() and record(), so pump before asking
 * for frames. The server connection holds this object's address as closure, so the recorder must
 * stay where it was built.
 */
#include "harness/shape_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shapeconst.h>
#include <X11/extensions/shapeproto.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>

namespace kv::e2e {

namespace {

// Request fields in the byte order of the client that sent them.
struct Fields {
    const unsigned char* p;
    bool swapped;

    // The swapped flag is relative to the server, whose byte order is taken to be this machine's.
    // On a little-endian machine a swapped client is thus big-endian.
    bool bigEndian() const { return swapped != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__); }
    std::uint16_t u16(std::size_t at) const
    {
        // Put together byte by byte, so alignment does not matter: 01 02 reads as 258 from a
        // big-endian client and as 513 from a little-endian one.
        const unsigned a = p[at], b = p[at + 1];
        return static_cast<std::uint16_t>(bigEndian() ? a << 8 | b : b << 8 | a);
    }
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const
    {
        const bool big = bigEndian();
        // The high half comes first only in big-endian order. Little-endian 01 00 02 00 gives lo 1
        // and hi 2, so 131073.
        const std::uint32_t hi = u16(big ? at : at + 2), lo = u16(big ? at + 2 : at);
        return hi << 16 | lo;
    }
};

} // namespace

struct RecordingCallback {
    static void call(char* closure, XRecordInterceptData* data)
    {
        // Called by Xlib from within XRecordProcessReplies. The length counts units of four bytes,
        // and the data is ours to free whatever its category.
        auto* self = reinterpret_cast<ShapeRecorder*>(closure);
        if (data->category == XRecordStartOfData)
            self->started_ = true;
        else if (data->category == XRecordEndOfData)
            self->ended_ = true;
        else if (data->category == XRecordFromClient && data->data && !self->ended_)
            self->request(data->data, std::size_t(data->data_len) * 4, data->client_swapped);
        XRecordFreeData(data);
    }
};

ShapeRecorder::ShapeRecorder(const std::string& display) : x_(display), data_(display)
{
    Display* dpy = x_.display();
    int event = 0, error = 0, major = 0, minor = 0;
    // The server assigns the major opcode at run time; both the range below and request() go by
    // it.
    if (!XQueryExtension(dpy, "SHAPE", &shapeMajor_, &event, &error))
        throw XError("the X server has no SHAPE extension");
    if (!XRecordQueryVersion(dpy, &major, &minor))
        throw XError("the X server has no RECORD extension");

    XRecordRange* range = XRecordAllocRange();
    if (!range)
        throw XError("out of memory for a RECORD range");
    range->ext_requests.ext_major = {static_cast<unsigned char>(shapeMajor_),
                                     static_cast<unsigned char>(shapeMajor_)};
    // The two minor codes are neighbours, 1 and 2, so the range covers exactly these requests;
    // combining and offsetting shapes is not recorded.
    range->ext_requests.ext_minor = {X_ShapeRectangles, X_ShapeMask};
    // Includes clients that connect later, so the recorder can start before the program it
    // watches.
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(dpy, 0, &clients, 1, &range, 1);
    XFree(range);
    if (!context_)
        throw XError("the X server refused a RECORD context");
    // The context is created over x_ but enabled over data_. Without the sync the server could see
    // the enabling first and not know the context.
    XSync(dpy, False);
    if (!XRecordEnableContextAsync(data_.display(), context_, &RecordingCallback::call,
                                   reinterpret_cast<XPointer>(this)))
        throw XError("the X server refused to start recording");
    // The recording has begun once the server says so: from then on no request is missed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started_ && std::chrono::steady_clock::now() < deadline)
        pump(std::chrono::milliseconds(50));
    if (!started_)
        throw XError("the recording did not start");
}

ShapeRecorder::~ShapeRecorder()
{
    if (!x_.connected())
        return;
    Display* dpy = x_.display();
    // Sent over x_, as data_ is taken up by the recording. The server answers on data_ with the
    // end of data, which sets ended_.
    XRecordDisableContext(dpy, context_);
    XSync(dpy, False);
    // What was recorded before the stop is read off, up to the server's last word.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended_ && data_.connected() && std::chrono::steady_clock::now() < deadline)
        pump(std::chrono::milliseconds(50));
    XRecordFreeContext(dpy, context_);
    XSync(dpy, False);
}

void ShapeRecorder::request(const unsigned char* bytes, std::size_t length, bool swapped)
{
    if (length < 4 || bytes[0] != shapeMajor_)
        return;
    Fields f{bytes, swapped};
    // A big request carries its length in the four bytes after the usual header.
    const std::size_t head = f.u16(2) == 0 ? 4 : 0;
    // Maps an offset of the plain layout to its place in these bytes: the window at 8 is found at
    // 12 in a big request, while offsets below 4 stay.
    auto at = [&](std::size_t offset) { return offset + (offset >= 4 ? head : 0); };
    const unsigned minorCode = bytes[1];
    const unsigned op = bytes[at(4)], kind = bytes[at(5)];
    if (kind != ShapeBounding)
        return;
    if (minorCode == X_ShapeRectangles && length >= at(sz_xShapeRectanglesReq)) {
        const WindowId window = f.u32(at(8));
        const int dx = f.i16(at(12)), dy = f.i16(at(14));
        std::vector<Rect> rects;
        // Eight bytes per rectangle: signed x and y, unsigned width and height. With dx 10 an x of
        // -3 becomes 7. No rectangles at all give an empty region, which is a shape too.
        for (std::size_t r = at(sz_xShapeRectanglesReq); r + 8 <= length; r += 8)
            rects.push_back({f.i16(r) + dx, f.i16(r + 2) + dy, f.u16(r + 4), f.u16(r + 6)});
        if (op == ShapeSet) {
            record(window, Region(rects));
            return;
        }
        // Other operations build on the shape the window had, which is not kept here.
        recordReadBack(window);
    } else if (minorCode == X_ShapeMask && length >= at(sz_xShapeMaskReq)) {
        const WindowId window = f.u32(at(8));
        const std::uint32_t mask = f.u32(at(16));
        if (op == ShapeSet && mask == 0) {
            // No shape: the window is whole again. A window starts whole, so before its first
            // shape this changes nothing.
            if (windows_[window].empty())
                return;
            // The request carries no size, so the window's present one is asked for.
            if (const auto info = x_.windowInfo(window))
                record(window, Rect{0, 0, info->geometry.w, info->geometry.h});
            return;
        }
        // A mask of a bitmap.
        recordReadBack(window);
    }
}

void ShapeRecorder::recordReadBack(WindowId window)
{
    // The shape the server has now, which may already hold later requests. The game's windows
    // are only ever given whole new shapes.
    try {
        record(window, x_.shapeRegion(window));
    } catch (const XError&) {
        // The window is gone already.
    }
}

void ShapeRecorder::record(WindowId window, const Region& region)
{
    // Repeats are dropped: A, A, B, A is kept as A, B, A. The time is when the request is read
    // here, so pumping late gives late times.
    std::vector<ShapeFrame>& frames = windows_[window];
    if (frames.empty() || !(frames.back().region == region))
        frames.push_back({std::chrono::steady_clock::now(), region});
}

void ShapeRecorder::pump(std::chrono::milliseconds timeout)
{
    Display* dpy = data_.display();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Comes before the poll, which sees only the socket and would sleep on data that Xlib has
        // already buffered. A timeout of 0 still handles what is there once.
        XRecordProcessReplies(dpy);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        // Cutting to whole milliseconds turns 0.4 ms into 0, so the poll gets at least 1 and the
        // loop does not spin.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        ::poll(&fd, 1, static_cast<int>(std::max<long long>(1, left.count())));
    }
}

std::vector<ShapeFrame> ShapeRecorder::frames(const std::string& name)
{
    for (const auto& [id, frames] : windows_) {
        // The title is asked for now, so a window that has since been destroyed is not found, even
        // though its frames are still held.
        const auto info = x_.windowInfo(id);
        if (info && info->name() == name)
            return frames;
    }
    return {};
}

std::vector<ShapeFrame> ShapeRecorder::framesFromTheFirstShape(const std::string& name)
{
    std::vector<ShapeFrame> all = frames(name);
    // Finds the first frame that is neither empty nor a single rectangle at the origin; the size
    // is not compared. Whole, A, whole thus becomes A, whole, and if nothing qualifies the result
    // is empty.
    const auto given = std::find_if(all.begin(), all.end(), [](const ShapeFrame& f) {
        const std::vector<Rect>& rects = f.region.rects();
        const bool whole = rects.size() == 1 && rects.front().x == 0 && rects.front().y == 0;
        return !f.region.empty() && !whole;
    });
    all.erase(all.begin(), given);
    return all;
}

} // namespace kv::e2e
