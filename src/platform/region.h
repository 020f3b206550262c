#pragma once
// Region helpers with the results the game's region code expects: the kind of a region
// (empty, one rectangle, several) and polygons filled by the alternate or winding rule.

#include <QPoint>
#include <QRegion>

#include <vector>

namespace kv::platform {

enum RegionKind : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum PolyFillMode : int { ALTERNATE = 1, WINDING = 2 };

// What CombineRgn reports for its result.
RegionKind regionKind(const QRegion& region);

// The pixels inside a polygon, by the given fill rule.
QRegion createPolygonRgn(const std::vector<QPoint>& points, PolyFillMode mode);

} // namespace kv::platform
