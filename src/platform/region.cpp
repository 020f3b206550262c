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

QRegion unionOfRegions(std::vector<QRegion>& regions)
{
    // A frame's sprites mostly lie apart from one another: regions whose rows neither meet nor
    // touch keep their bands as they are, and their union is their rectangles one after the
    // other, top to bottom, made into a region at once. Only the regions whose rows meet or
    // touch are joined; that makes the very bands a join of them all would make.
    struct Piece {
        int top, bottom;
        QRegion* region;
    };
    thread_local std::vector<Piece> pieces;
    thread_local std::vector<QRegion> group;
    thread_local std::vector<QRegion> joined;
    thread_local std::vector<QRect> rects;
    pieces.clear();
    for (QRegion& r : regions)
        if (!r.isEmpty()) {
            const QRect bounds = r.boundingRect();
            pieces.push_back({bounds.top(), bounds.bottom(), &r});
        }
    QRegion all;
    if (pieces.size() == 1) {
        all = std::move(*pieces.front().region);
    } else if (!pieces.empty()) {
        std::sort(pieces.begin(), pieces.end(),
                  [](const Piece& a, const Piece& b) { return a.top < b.top; });
        joined.clear();
        std::size_t count = 0;
        for (std::size_t i = 0; i < pieces.size();) {
            group.clear();
            int bottom = pieces[i].bottom;
            group.push_back(std::move(*pieces[i].region));
            for (++i; i < pieces.size() && pieces[i].top <= bottom + 1; ++i) {
                bottom = std::max(bottom, pieces[i].bottom);
                group.push_back(std::move(*pieces[i].region));
            }
            joined.push_back(group.size() == 1 ? std::move(group.front()) : joinedPairwise(group));
            count += static_cast<std::size_t>(joined.back().rectCount());
        }
        if (joined.size() == 1) {
            all = std::move(joined.front());
        } else {
            rects.clear();
            rects.reserve(count);
            for (const QRegion& r : joined)
                rects.insert(rects.end(), r.begin(), r.end());
            all.setRects(rects.data(), static_cast<int>(rects.size()));
        }
        joined.clear();
        group.clear();
    }
    pieces.clear();
    regions.clear();
    return all;
}

} // namespace kv::platform
