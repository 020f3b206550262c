#pragma once
// Region helpers with the results the game's region code expects: the kind of a region
// (empty, one rectangle, several) and polygons filled by the alternate or winding rule.

#include "region_kinds.h"

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <vector>

namespace kv::platform {

// What CombineRgn reports for its result.
RegionKind qregionKind(const QRegion& region);

// The pixels inside a polygon, by the given fill rule.
QRegion createPolygonQRegion(const std::vector<QPoint>& points, PolyFillMode mode);

// The union of a few regions, the very bands that joining them one by one makes. Regions whose
// rows lie apart are put one after the other as they are; those whose rows meet are joined two
// by two like the leaves of a balanced tree, so that no region grows by one piece at a time.
// The list is used up.
QRegion unionOfQRegions(std::vector<QRegion>& regions);
// The same for regions each moved to a place of its own.
struct PlacedQRegion {
    QRegion region;
    QPoint at;
};
QRegion unionOfQRegions(std::vector<PlacedQRegion>& regions);
// The rectangles of that union, in its bands, without making it; the list is left as it is.
void unionQRects(const std::vector<PlacedQRegion>& regions, std::vector<QRect>& rects);

} // namespace kv::platform
