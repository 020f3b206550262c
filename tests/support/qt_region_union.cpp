#include "support/qt_region_union.h"

#include <QPolygon>

#include <algorithm>
#include <utility>

namespace kv::test {

platform::RegionKind qregionKind(const QRegion& region)
{
    const int n = region.rectCount();
    if (n == 0)
        return platform::NULLREGION;
    return n == 1 ? platform::SIMPLEREGION : platform::COMPLEXREGION;
}

QRegion createPolygonQRegion(const std::vector<QPoint>& points, platform::PolyFillMode mode)
{
    QPolygon polygon;
    for (const QPoint& p : points)
        polygon << p;
    return QRegion(polygon, mode == platform::WINDING ? Qt::WindingFill : Qt::OddEvenFill);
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

void unionQRects(const std::vector<PlacedQRegion>& regions, std::vector<QRect>& rects)
{
    // A frame's sprites mostly lie apart from one another: regions whose rows neither meet nor
    // touch keep their bands as they are, and their union is their rectangles one after the
    // other, top to bottom, each moved to its place. Only the regions whose rows meet or touch
    // are moved and joined; that makes the very bands a join of them all would make.
    struct Piece {
        int top, bottom;
        const PlacedQRegion* placed;
    };
    thread_local std::vector<Piece> pieces;
    thread_local std::vector<QRegion> group;
    rects.clear();
    pieces.clear();
    for (const PlacedQRegion& r : regions)
        if (!r.region.isEmpty()) {
            const QRect bounds = r.region.boundingRect().translated(r.at);
            pieces.push_back({bounds.top(), bounds.bottom(), &r});
        }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.top < b.top; });
    for (std::size_t i = 0; i < pieces.size();) {
        const std::size_t first = i;
        int bottom = pieces[i].bottom;
        for (++i; i < pieces.size() && pieces[i].top <= bottom + 1; ++i)
            bottom = std::max(bottom, pieces[i].bottom);
        if (i - first == 1) {
            const PlacedQRegion& alone = *pieces[first].placed;
            for (const QRect& r : alone.region)
                rects.push_back(r.translated(alone.at));
            continue;
        }
        group.clear();
        for (std::size_t k = first; k < i; ++k)
            group.push_back(pieces[k].placed->region.translated(pieces[k].placed->at));
        const QRegion joined = joinedPairwise(group);
        rects.insert(rects.end(), joined.begin(), joined.end());
    }
    pieces.clear();
}

QRegion unionOfQRegions(std::vector<PlacedQRegion>& regions)
{
    QRegion all;
    std::size_t nonEmpty = 0;
    PlacedQRegion* only = nullptr;
    for (PlacedQRegion& r : regions)
        if (!r.region.isEmpty()) {
            ++nonEmpty;
            only = &r;
        }
    if (nonEmpty == 1) {
        all = only->at.isNull() ? std::move(only->region) : only->region.translated(only->at);
    } else if (nonEmpty > 1) {
        thread_local std::vector<QRect> rects;
        unionQRects(regions, rects);
        all.setRects(rects.data(), static_cast<int>(rects.size()));
    }
    regions.clear();
    return all;
}

QRegion unionOfQRegions(std::vector<QRegion>& regions)
{
    thread_local std::vector<PlacedQRegion> placed;
    placed.clear();
    for (QRegion& r : regions)
        placed.push_back({std::move(r), {}});
    regions.clear();
    return unionOfQRegions(placed);
}

} // namespace kv::test
