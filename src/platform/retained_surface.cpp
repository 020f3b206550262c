#include "retained_surface.h"

#include <algorithm>

namespace kv::platform {

bool RetainedSurface::paintPicture(const Picture& picture, Point at, const Region& clip)
{
    const Region area = clip & Region(Rect(at, picture.size()));
    if (area.isEmpty())
        return false;
    ops_.push_back({picture, {}, at, area});
    return true;
}

RetainedSurface::Painted RetainedSurface::paintPicture(const Picture& picture, Point at,
                                                       const Region& shape, Point shapeAt)
{
    // A shape inside its picture is kept as it is, with its place.
    if (shape.isEmpty() ||
        !Rect(at, picture.size()).contains(shape.boundingRect().translated(shapeAt)))
        return paintPicture(picture, at, shape.translated(shapeAt)) ? Painted::Part
                                                                    : Painted::Nothing;
    ops_.push_back({picture, {}, at, shape, shapeAt});
    return Painted::WholeShape;
}

bool RetainedSurface::fill(const Region& region, Colour colour)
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
Region RetainedSurface::takeChanged()
{
    // Joined two by two at the end: a region joined with every changed operation in turn was
    // made anew each time.
    thread_local std::vector<Region> damage;
    damage.clear();
    eachChangedPlace(ops_, shown_, [](std::size_t, const PaintOp* now, const PaintOp* was) {
        if (now)
            damage.push_back(now->clip());
        if (was)
            damage.push_back(was->clip());
    });
    shown_ = ops_;
    return unionOfRegions(damage);
}

void RetainedSurface::takeChanged(std::vector<std::size_t>& changedNow,
                                  std::vector<Rect>& boundsBefore)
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

void opsToPaintAgain(const std::vector<Rect>& bounds, const std::vector<std::size_t>& changed,
                     const std::vector<Rect>& boundsBefore, std::vector<char>& again)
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

} // namespace kv::platform
