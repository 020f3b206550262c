#include "retained_surface.h"

#include "qt_region.h"

#include <QPainter>

#include <algorithm>

namespace kv::platform {

bool RetainedSurface::paintPicture(const QImage& picture, QPoint at, const QRegion& clip)
{
    const QRegion area = clip & QRect(at, picture.size());
    if (area.isEmpty())
        return false;
    ops_.push_back({picture, {}, at, area});
    return true;
}

RetainedSurface::Painted RetainedSurface::paintPicture(const QImage& picture, QPoint at,
                                                       const QRegion& shape, QPoint shapeAt)
{
    // A shape inside its picture is kept as it is, with its place.
    if (shape.isEmpty() ||
        !QRect(at, picture.size()).contains(shape.boundingRect().translated(shapeAt)))
        return paintPicture(picture, at, shape.translated(shapeAt)) ? Painted::Part
                                                                    : Painted::Nothing;
    ops_.push_back({picture, {}, at, shape, shapeAt});
    return Painted::WholeShape;
}

bool RetainedSurface::fill(const QRegion& region, const QColor& colour)
{
    if (region.isEmpty())
        return false;
    ops_.push_back({{}, colour, {}, region});
    return true;
}

namespace {

// Each place in the list where the operation now differs from the one shown, with the new one
// and the shown one (either missing where the list got longer or shorter).
template <class F>
void eachChangedPlace(const std::vector<RetainedSurface::PaintOp>& ops,
                      const std::vector<RetainedSurface::PaintOp>& shown, F&& changed)
{
    const std::size_t n = std::max(ops.size(), shown.size());
    for (std::size_t i = 0; i < n; ++i) {
        const RetainedSurface::PaintOp* now = i < ops.size() ? &ops[i] : nullptr;
        const RetainedSurface::PaintOp* was = i < shown.size() ? &shown[i] : nullptr;
        if (!now || !was || !(*now == *was))
            changed(i, now, was);
    }
}

} // namespace

// A frame redraws the whole surface (cleared, then every sprite again), but most of it is
// what the screen already shows.
QRegion RetainedSurface::takeChanged()
{
    // Joined two by two at the end: a region joined with every changed operation in turn was
    // made anew each time.
    thread_local std::vector<QRegion> damage;
    damage.clear();
    eachChangedPlace(ops_, shown_, [](std::size_t, const PaintOp* now, const PaintOp* was) {
        if (now)
            damage.push_back(now->clip());
        if (was)
            damage.push_back(was->clip());
    });
    shown_ = ops_;
    return unionOfQRegions(damage);
}

void RetainedSurface::takeChanged(std::vector<std::size_t>& changedNow,
                                  std::vector<QRect>& boundsBefore)
{
    changedNow.clear();
    boundsBefore.clear();
    eachChangedPlace(ops_, shown_, [&](std::size_t i, const PaintOp* now, const PaintOp* was) {
        if (now)
            changedNow.push_back(i);
        if (was)
            boundsBefore.push_back(was->bounds());
    });
    shown_ = ops_;
}

void opsToPaintAgain(const std::vector<QRect>& bounds, const std::vector<std::size_t>& changed,
                     const std::vector<QRect>& boundsBefore, std::vector<char>& again)
{
    const std::size_t n = bounds.size();
    again.assign(n, 0);
    for (std::size_t i : changed)
        again[i] = 1;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t b = 0; !again[i] && b < boundsBefore.size(); ++b)
            again[i] = bounds[i].intersects(boundsBefore[b]);
    for (std::size_t i = 0; i < n; ++i)
        if (again[i])
            for (std::size_t j = i + 1; j < n; ++j)
                again[j] = again[j] || bounds[j].intersects(bounds[i]);
}

QRegion RetainedSurface::setOverlay(const Overlay& overlay)
{
    QRegion damage;
    if (overlay_.visible)
        damage += QRect(overlay_.at, overlay_.picture.size());
    overlay_ = overlay;
    if (overlay_.visible)
        damage += QRect(overlay_.at, overlay_.picture.size());
    return damage;
}

void RetainedSurface::render(QPainter& painter, const QRegion& area, const QColor& background) const
{
    painter.setClipRegion(area);
    painter.fillRect(area.boundingRect(), background);
    for (const PaintOp& op : ops_) {
        const QRegion clip = op.clip() & area;
        if (clip.isEmpty())
            continue;
        painter.setClipRegion(clip);
        if (op.picture.isNull())
            painter.fillRect(clip.boundingRect(), op.fill);
        else
            painter.drawImage(op.at, op.picture);
    }
    if (overlay_.visible && !overlay_.picture.isNull()) {
        painter.setClipRegion(area);
        painter.drawImage(overlay_.at, overlay_.picture);
    }
}

} // namespace kv::platform
