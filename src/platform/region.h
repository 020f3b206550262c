#pragma once
// A window region in the platform's own type: a set of whole pixels kept as rectangles in
// bands, the way window systems keep them. The bands run top to bottom; within a band the
// rectangles run left to right, apart from one another; two bands that touch never have the
// same rectangles (they would be one band). So equal regions have equal rectangles.
//
// A region's rectangles are shared between its copies until one of them changes, so copying a
// region, or keeping one in a list, costs no memory of its own. The union of a frame's sprites
// is made in a buffer that keeps its memory from one frame to the next.

#include "geometry.h"
#include "region_kinds.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace kv::platform {

class Region {
public:
    Region() = default;
    explicit Region(const Rect& r);
    // Any rectangles, in any order, overlapping or not; empty ones count for nothing.
    static Region fromRects(std::span<const Rect> rects);
    // Rectangles that are a region's bands already (as rects() gives them); not checked.
    static Region fromBands(std::span<const Rect> bands);
    // The pixels inside a polygon, by a fill rule, as window systems scan-convert it: a pixel
    // is inside when its centre is, and pixels on a left or top edge are in, those on a right
    // or bottom edge out.
    static Region polygon(std::span<const Point> points, PolyFillMode mode);

    bool isEmpty() const { return count_ == 0; }
    int rectCount() const { return static_cast<int>(count_); }
    RegionKind kind() const
    {
        return count_ == 0 ? NULLREGION : count_ == 1 ? SIMPLEREGION : COMPLEXREGION;
    }
    Rect boundingRect() const { return bounds_; }
    std::span<const Rect> rects() const;
    const Rect* begin() const { return rects().data(); }
    const Rect* end() const { return rects().data() + rects().size(); }

    bool contains(Point p) const;
    // Every pixel of r is in the region.
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    bool intersects(const Region& r) const;

    Region translated(Point by) const;
    Region translated(int dx, int dy) const { return translated(Point{dx, dy}); }
    void translate(Point by);

    Region united(const Region& r) const;
    Region intersected(const Region& r) const;
    Region subtracted(const Region& r) const;
    Region xored(const Region& r) const;

    Region operator|(const Region& r) const { return united(r); }
    Region operator&(const Region& r) const { return intersected(r); }
    Region operator-(const Region& r) const { return subtracted(r); }
    Region operator^(const Region& r) const { return xored(r); }
    Region& operator|=(const Region& r) { return *this = united(r); }
    Region& operator&=(const Region& r) { return *this = intersected(r); }
    Region& operator-=(const Region& r) { return *this = subtracted(r); }
    Region& operator^=(const Region& r) { return *this = xored(r); }

    bool operator==(const Region& r) const;

private:
    std::shared_ptr<const std::vector<Rect>> bands_;
    std::size_t count_ = 0;
    Rect bounds_;
};

// What the intersection of two regions would be, one of them moved, without making it: the
// overlap test asks this of every monster in every frame.
RegionKind intersectionKind(const Region& a, const Region& b, Point bAt);

// A region moved to a place of its own: a sprite's shape, kept once, and where it is drawn.
struct PlacedRegion {
    Region region;
    Point at;
};

// The union of a frame's sprites, the very bands that joining them one by one makes. Regions
// whose rows lie apart are put one after the other as they are; those whose rows meet are
// joined two by two like the leaves of a balanced tree, so that no region grows by one piece
// at a time. The list is used up.
Region unionOfRegions(std::vector<PlacedRegion>& regions);
Region unionOfRegions(std::vector<Region>& regions);
// The rectangles of that union, in its bands, without making it; the list is left as it is.
void unionRects(const std::vector<PlacedRegion>& regions, std::vector<Rect>& rects);

} // namespace kv::platform
