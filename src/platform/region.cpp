#include "region.h"

#include <QPolygon>

#include <algorithm>
#include <utility>

namespace kv::platform {

RegionKind regionKind(const QRegion& region)
{
    const int n = region.rectCount();
    if (n == 0)
        return NULLREGION;
    return n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

QRegion createPolygonRgn(const std::vector<QPoint>& points, PolyFillMode mode)
{
    QPolygon polygon;
    for (const QPoint& p : points)
        polygon << p;
    return QRegion(polygon, mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
}

namespace {

// Joins a list two by two; the list is used up.
QRegion joinedPairwise(std::vector<QRegion>& regions)
{
    for (std::size_t step = 1; step < regions.size(); step *= 2)
        for (std::size_t i = 0; i + step < regions.size(); i += 2 * step)
            regions[i] |= regions[i + step];
    QRegion all = std::move(regions.front());
    regions.clear();
    return all;
}

} // namespace

QRegion unionOfRegions(std::vector<PlacedRegion>& regions)
{
    // A frame's sprites mostly lie apart from one another: regions whose rows neither meet nor
    // touch keep their bands as they are, and their union is their rectangles one after the
    // other, top to bottom, moved to their places and made into a region at once. Only the
    // regions whose rows meet or touch are moved and joined; that makes the very bands a join
    // of them all would make.
    struct Piece {
        int top, bottom;
        PlacedRegion* placed;
    };
    struct Part {
        PlacedRegion* alone; // a region that touches no other, or else
        QRegion joined;      // the join of those that touch one another
    };
    thread_local std::vector<Piece> pieces;
    thread_local std::vector<QRegion> group;
    thread_local std::vector<Part> parts;
    thread_local std::vector<QRect> rects;
    pieces.clear();
    for (PlacedRegion& r : regions)
        if (!r.region.isEmpty()) {
            const QRect bounds = r.region.boundingRect().translated(r.at);
            pieces.push_back({bounds.top(), bounds.bottom(), &r});
        }
    auto placed = [](PlacedRegion& r) {
        return r.at.isNull() ? std::move(r.region) : r.region.translated(r.at);
    };
    QRegion all;
    if (pieces.size() == 1) {
        all = placed(*pieces.front().placed);
    } else if (!pieces.empty()) {
        std::sort(pieces.begin(), pieces.end(),
                  [](const Piece& a, const Piece& b) { return a.top < b.top; });
        parts.clear();
        std::size_t count = 0;
        for (std::size_t i = 0; i < pieces.size();) {
            const std::size_t first = i;
            int bottom = pieces[i].bottom;
            for (++i; i < pieces.size() && pieces[i].top <= bottom + 1; ++i)
                bottom = std::max(bottom, pieces[i].bottom);
            if (i - first == 1) {
                parts.push_back({pieces[first].placed, {}});
                count += static_cast<std::size_t>(pieces[first].placed->region.rectCount());
                continue;
            }
            group.clear();
            for (std::size_t k = first; k < i; ++k)
                group.push_back(placed(*pieces[k].placed));
            parts.push_back({nullptr, joinedPairwise(group)});
            count += static_cast<std::size_t>(parts.back().joined.rectCount());
        }
        if (parts.size() == 1) {
            all = std::move(parts.front().joined);
        } else {
            rects.clear();
            rects.reserve(count);
            for (const Part& part : parts) {
                if (!part.alone) {
                    rects.insert(rects.end(), part.joined.begin(), part.joined.end());
                    continue;
                }
                const QPoint at = part.alone->at;
                for (const QRect& r : part.alone->region)
                    rects.push_back(r.translated(at));
            }
            all.setRects(rects.data(), static_cast<int>(rects.size()));
        }
        parts.clear();
        group.clear();
    }
    pieces.clear();
    regions.clear();
    return all;
}

QRegion unionOfRegions(std::vector<QRegion>& regions)
{
    thread_local std::vector<PlacedRegion> placed;
    placed.clear();
    for (QRegion& r : regions)
        placed.push_back({std::move(r), {}});
    regions.clear();
    return unionOfRegions(placed);
}

} // namespace kv::platform
