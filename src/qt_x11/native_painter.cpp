#include "native_painter.h"

#include "form_window.h"
#include "qt_convert.h"
#include "window_registry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv::platform {

namespace {

// Groups the rectangles of an area into a few boxes, one per cluster of nearby rectangles, so
// that a frame of scattered sprites costs one small image per sprite rather than one per band.
std::vector<QRect> clusters(const QRegion& area)
{
    constexpr int kGap = 8;
    std::vector<QRect> boxes;
    for (const QRect& r : area) {
        QRect box = r;
        bool merged = true;
        while (merged) {
            merged = false;
            for (auto it = boxes.begin(); it != boxes.end(); ++it) {
                if (it->adjusted(-kGap, -kGap, kGap, kGap).intersects(box)) {
                    box |= *it;
                    boxes.erase(it);
                    merged = true;
                    break;
                }
            }
        }
        boxes.push_back(box);
    }
    return boxes;
}

// A tile drawn in logical pixels, at the size of the native pixels it covers: each native
// pixel takes the logical one whose rounded edges hold it, as the window's shape does.
QImage widened(const QImage& tile, QPoint logicalTopLeft, const QRect& native, qreal dpr)
{
    if (native.size() == tile.size())
        return tile;
    auto logicalOf = [dpr](int n) {
        int l = static_cast<int>(std::floor(n / dpr));
        while (qRound((l + 1) * dpr) <= n)
            ++l;
        return l;
    };
    std::vector<int> columns(static_cast<std::size_t>(native.width()));
    for (int x = 0; x < native.width(); ++x)
        columns[static_cast<std::size_t>(x)] =
            std::clamp(logicalOf(native.left() + x) - logicalTopLeft.x(), 0, tile.width() - 1);
    QImage out(native.size(), QImage::Format_RGB32);
    for (int y = 0; y < native.height(); ++y) {
        const int from =
            std::clamp(logicalOf(native.top() + y) - logicalTopLeft.y(), 0, tile.height() - 1);
        const auto* in = reinterpret_cast<const QRgb*>(tile.constScanLine(from));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < native.width(); ++x)
            row[x] = in[columns[static_cast<std::size_t>(x)]];
    }
    return out;
}

} // namespace

void NativePainter::release()
{
    if (adopted_)
        if (x11::Surfaces* s = x11::Surfaces::ifOpen())
            s->release(adopted_);
    adopted_ = 0;
}

x11::Surfaces* NativePainter::surfaces()
{
    x11::Surfaces* s = x11::Surfaces::ifOpen();
    if (!s)
        return nullptr;
    const WId id = window_.winId();
    if (id != adopted_) {
        if (adopted_)
            s->release(adopted_);
        s->adopt(id, *this);
        adopted_ = id;
        stable_ = QRegion();
        stableLazy_ = false;
        stableIsTheOps_ = false;
    }
    return s;
}

void NativePainter::refreshPixelRatio()
{
    // Reading it goes through the window and its screen; it changes only with the screens.
    const int generation = WindowRegistry::get().screenGeneration;
    if (dprGeneration_ == generation)
        return;
    dpr_ = window_.devicePixelRatioF();
    dprGeneration_ = generation;
}

void NativePainter::repaint(const QRegion& area)
{
    x11::Surfaces* s = surfaces();
    if (!s)
        return;
    refreshPixelRatio();
    // What is not on the screen yet is painted whole by the next update. What this paints may
    // be operations newer than the shown ones: the next update works out its pixels again.
    paint(*s, area & stable());
    stableIsTheOps_ = false;
    s->flush();
}

void NativePainter::commit(bool withShape, bool regionIsTheOps)
{
    x11::Surfaces* s = surfaces();
    if (!s)
        return;
    refreshPixelRatio();
    s->pollUnlessRecent();
    const int scale = qRound(dpr_);
    const bool wholeScale = scale >= 1 && qFuzzyCompare(dpr_, static_cast<qreal>(scale));
    // A frame's sprites go to the server as the rectangles of their union, made straight into
    // the request's; the region is made only if the form is asked for it.
    const Form& form = window_.form();
    const std::vector<PlacedRegion>* sprites = form.regionSprites();
    const bool fromSprites = sprites && wholeScale;
    bool shaped = true;
    if (fromSprites) {
        thread_local std::vector<Rect> rects;
        unionRects(*sprites, rects);
        shaped = !rects.empty();
        if (withShape)
            s->setShapeRects(window_.winId(), rects, scale);
    } else {
        const WindowRegion& region = form.windowRegion();
        shaped = region.kind == WindowRegion::Kind::Shaped;
        if (withShape) {
            const bool any = region.kind != WindowRegion::Kind::None;
            s->setShape(window_.winId(), any, any ? toNative(toQt(region.region)) : QRegion());
        }
    }
    const bool visible = window_.isVisible();
    const bool byOps = regionIsTheOps && stableIsTheOps_ && visible && dirty_.isEmpty() && shaped &&
                       wholeScale && !window_.showsOverLabels() && window_.size() == stableSize_;
    if (byOps) {
        paintChangedOps(*s, scale);
        // What the window shows is now its operations' pixels, made into a region only if
        // something needs it.
        stable_ = QRegion();
        stableLazy_ = true;
    } else {
        stable(); // made from the shown operations before they are replaced
        const QRegion changed = window_.takeChangedOps();
        if (!visible) {
            stable_ = QRegion();
            dirty_ = QRegion();
        } else {
            const QRegion target = window_.visibleArea(window_.rect());
            const QRegion area = ((changed | dirty_) & target) | (target - stable_);
            paint(*s, area);
            stable_ = target;
            dirty_ = QRegion();
        }
    }
    stableIsTheOps_ = regionIsTheOps && visible;
    stableSize_ = window_.size();
    s->flush();
    // Only a new shape is a frame: a repaint of what something else uncovered leaves the
    // connection watched.
    if (withShape)
        s->frameSent();
}

// The window shows the shown operations, each where it lies and nothing else, and its new shape
// is the new operations' pixels: only the operations that would otherwise show wrong are
// painted again. Nothing needs the background, as every pixel of the shape is an operation's.
void NativePainter::paintChangedOps(x11::Surfaces& s, int scale)
{
    thread_local std::vector<std::size_t> changed;
    thread_local std::vector<Rect> before;
    thread_local std::vector<Rect> bounds;
    thread_local std::vector<char> again;
    window_.takeChangedOps(changed, before);
    const std::vector<RetainedSurface::PaintOp>& ops = window_.form().retained().ops();
    bounds.clear();
    for (const RetainedSurface::PaintOp& op : ops)
        bounds.push_back(op.bounds());
    opsToPaintAgain(bounds, changed, before, again);
    const WId window = window_.winId();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (!again[i])
            continue;
        const RetainedSurface::PaintOp& op = ops[i];
        if (op.picture.isNull())
            s.fill(window, op.clip(), op.fill, scale);
        else
            s.copyPicture(window, op.picture, op.at, op.shape, scale, op.shapeAt);
    }
}

const QRegion& NativePainter::stable()
{
    if (stableLazy_) {
        // The window showed its shown operations, each where it lies, and nothing else.
        thread_local std::vector<Region> clips;
        clips.clear();
        for (const RetainedSurface::PaintOp& op : window_.form().retained().shown())
            clips.push_back(op.clip());
        stable_ = toQt(unionOfRegions(clips)) & QRect(QPoint(0, 0), stableSize_);
        stableLazy_ = false;
    }
    return stable_;
}

void NativePainter::exposed(const QRegion& nativeArea)
{
    const qreal dpr = window_.devicePixelRatioF();
    QRegion area;
    for (const QRect& r : nativeArea) {
        const int left = static_cast<int>(std::floor(r.left() / dpr));
        const int top = static_cast<int>(std::floor(r.top() / dpr));
        const int right = static_cast<int>(std::ceil((r.right() + 1) / dpr));
        const int bottom = static_cast<int>(std::ceil((r.bottom() + 1) / dpr));
        area += QRect(left, top, right - left, bottom - top);
    }
    dirty_ += area;
    window_.scheduleDamage();
}

QRegion NativePainter::toNative(const QRegion& area) const
{
    const qreal dpr = dpr_;
    if (dpr == 1.0)
        return area;
    QRegion native;
    for (const QRect& r : area) {
        const int left = qRound(r.left() * dpr), top = qRound(r.top() * dpr);
        native += QRect(left, top, qRound((r.right() + 1) * dpr) - left,
                        qRound((r.bottom() + 1) * dpr) - top);
    }
    return native;
}

void NativePainter::paint(x11::Surfaces& s, const QRegion& area)
{
    if (area.isEmpty())
        return;
    const qreal dpr = dpr_;
    const int scale = qRound(dpr);
    if (scale < 1 || !qFuzzyCompare(dpr, static_cast<qreal>(scale))) {
        paintTiles(s, area);
        return;
    }
    const WId window = window_.winId();
    const RetainedSurface& surface = window_.form().retained();
    // Each operation's part of the area, in the order they paint. A frame's sprites usually
    // cover all of the area: the background is then not painted. Operations far from the area
    // are passed over before any region is made for them.
    thread_local std::vector<std::pair<const RetainedSurface::PaintOp*, Region>> parts;
    thread_local std::vector<Region> covered;
    parts.clear();
    covered.clear();
    const Region wanted = fromQt(area);
    const Rect areaBounds = wanted.boundingRect();
    for (const RetainedSurface::PaintOp& op : surface.ops()) {
        if (!op.bounds().intersects(areaBounds))
            continue;
        Region clip = op.clip() & wanted;
        if (clip.isEmpty())
            continue;
        covered.push_back(clip);
        parts.emplace_back(&op, std::move(clip));
    }
    const Region coveredArea = unionOfRegions(covered);
    if (coveredArea != wanted)
        s.fill(window, wanted - coveredArea, window_.form().BackColor(), scale);
    for (const auto& [op, clip] : parts) {
        if (op->picture.isNull())
            s.fill(window, clip, op->fill, scale);
        else
            s.copyPicture(window, op->picture, op->at, clip, scale);
    }
    parts.clear(); // the pictures are not kept alive past the paint
    // A label with its own transparency is blended in the process, over what lies under it.
    for (const FormWindow::OverLabel& over : window_.overLabels())
        if (!over.picture.isNull())
            paintTiles(s, area & QRect(over.at, over.picture.size()));
}

void NativePainter::paintTiles(x11::Surfaces& s, const QRegion& area)
{
    if (area.isEmpty())
        return;
    // Small images, one per cluster of sprites, put straight onto the window. Each is drawn
    // whole in logical pixels, every pixel of it written, then widened to the window's pixels
    // the way the shape is (a logical pixel covers the native ones between its rounded edges):
    // whatever the pixel ratio, the shape shows whole pixels of the pictures, never memory
    // that nothing wrote. Tall boxes go in strips so that a rare whole-window repaint still
    // needs little memory.
    constexpr int kStripRows = 64;
    for (const QRect& box : clusters(area)) {
        for (int y = box.top(); y <= box.bottom(); y += kStripRows) {
            const QRect strip(box.left(), y, box.width(),
                              std::min(kStripRows, box.bottom() + 1 - y));
            QImage tile(strip.size(), QImage::Format_RGB32);
            {
                QPainter painter(&tile);
                painter.translate(-strip.topLeft());
                window_.renderSurface(painter, strip);
            }
            const QRect native = toNative(QRegion(strip)).boundingRect();
            s.putImage(window_.winId(), widened(tile, strip.topLeft(), native, dpr_),
                       native.topLeft());
        }
    }
}

} // namespace kv::platform
