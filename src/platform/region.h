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

// The union of a few rectangles that may overlap, as a region, in one pass: the bands of the
// result worked out at once rather than a region made and joined for every rectangle.
QRegion unionOfRects(const std::vector<QRect>& rects);

} // namespace kv::platform
