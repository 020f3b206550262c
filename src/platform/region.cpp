#include "region.h"

#include <QPolygon>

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

QRegion unionOfRegions(std::vector<QRegion>& regions)
{
    if (regions.empty())
        return {};
    for (std::size_t step = 1; step < regions.size(); step *= 2)
        for (std::size_t i = 0; i + step < regions.size(); i += 2 * step)
            regions[i] |= regions[i + step];
    QRegion all = std::move(regions.front());
    regions.clear();
    return all;
}

} // namespace kv::platform
