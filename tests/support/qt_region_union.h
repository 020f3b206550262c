#pragma once
// The region code the game had on Qt's regions, kept as the yardstick of the platform's own:
// the kind of a region, polygons by the alternate or winding rule, and the union of a frame's
// sprites.

#include "platform/region_kinds.h"

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <vector>

namespace kv::test {

// What CombineRgn reports for its result.
platform::RegionKind qregionKind(const QRegion& region);

// The pixels inside a polygon, by the given fill rule.
QRegion createPolygonQRegion(const std::vector<QPoint>& points, platform::PolyFillMode mode);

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

} // namespace kv::test
