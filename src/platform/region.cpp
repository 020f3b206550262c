#include "region.h"

#include <QPolygon>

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

} // namespace kv::platform
