#pragma once
// Region helpers with the results the game's region code expects: the kind of a region
// (empty, one rectangle, several) and polygons filled by the alternate or winding rule.

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <vector>

namespace kv::platform {

enum RegionKind : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum PolyFillMode : int { ALTERNATE = 1, WINDING = 2 };

// What CombineRgn reports for its result.
RegionKind regionKind(const QRegion& region);

// The pixels inside a polygon, by the given fill rule.
QRegion createPolygonRgn(const std::vector<QPoint>& points, PolyFillMode mode);

// The union of a few regions, the very bands that joining them one by one makes. Regions whose
// rows lie apart are put one after the other as they are; those whose rows meet are joined two
// by two like the leaves of a balanced tree, so that no region grows by one piece at a time.
// The list is used up.
QRegion unionOfRegions(std::vector<QRegion>& regions);
// The same for regions each moved to a place of its own.
struct PlacedRegion {
    QRegion region;
    QPoint at;
};
QRegion unionOfRegions(std::vector<PlacedRegion>& regions);
// The rectangles of that union, in its bands, without making it; the list is left as it is.
void unionRects(const std::vector<PlacedRegion>& regions, std::vector<QRect>& rects);

} // namespace kv::platform
