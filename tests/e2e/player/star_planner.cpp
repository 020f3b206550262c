/*
 * Splits the play field's shape into touching parts, sizes each part in monsters, and tries a
 * fixed grid of stars against the bounding boxes of those groups. Reading comes first: the groups
 * that readField returns are what planStar takes, and nothing is kept between calls. The reading
 * works on whole pixels and regions, while the planning works in doubles and rounds only the
 * star's corners and centre back to pixels. The small vector helpers in between supply the two
 * tests each star needs: how far a stroke stays from a box, and whether a box lies inside.
 */
#include "player/star_planner.h"

#include "player/sprites.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace kv::e2e {

// =============================================================================================
// Reading the play field

std::vector<Region> connectedParts(const Region& region)
{
    const std::vector<Rect> rects = region.rects();
    std::vector<std::size_t> parent(rects.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    // Finds the representative of a rectangle's set, halving the path on the way so that later
    // lookups stay short.
    auto root = [&](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // Rectangles of one band never touch (their spans are maximal); rectangles of adjacent
    // bands touch when their columns overlap or meet at a corner.
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            const Rect& a = rects[i];
            const Rect& b = rects[j];
            // Both orders are tested, so the result does not depend on which rectangle comes
            // first. The right edge is exclusive, so `<=` below lets corners touch: a span ending
            // at right() 6 joins one starting at x 6 in the next row.
            const bool adjacentRows = a.bottom() == b.y || b.bottom() == a.y;
            if (adjacentRows && a.x <= b.right() && b.x <= a.right())
                parent[root(i)] = root(j);
        }
    std::vector<std::vector<Rect>> byRoot(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i)
        byRoot[root(i)].push_back(rects[i]);
    std::vector<Region> parts;
    for (const auto& part : byRoot)
        if (!part.empty())
            parts.emplace_back(part);
    return parts;
}

FieldReading readField(const Region& shape, const Region& others)
{
    FieldReading reading;
    for (const Region& part : connectedParts(shape)) {
        MonsterGroup group;
        if (!part.intersects(others)) {
            const Rect box = part.bounds();
            group.box = box;
            // The picture's first row and first column are blank, so the outline's bounding box
            // starts one pixel right of and below the picture's corner.
            group.single = part == monsterShapeAt({box.x - 1, box.y - 1});
            // Rounds the area up to whole monsters: 74 pixels give 1, 75 give 2, 149 give 3.
            // Overlap hides pixels, so this can fall short of the real number but not exceed it.
            group.monsters =
                group.single ? 1
                             : static_cast<int>((part.area() + kMonsterArea - 1) / kMonsterArea);
            group.counted = true;
            reading.monstersAtLeast += group.monsters;
            reading.groups.push_back(group);
            continue;
        }
        // Monster pixels next to another sprite still stand in the way of the ink.
        for (const Region& rest : connectedParts(part.subtracted(others))) {
            // Only the box is set: the group stays uncounted with its default of one monster, and
            // monstersAtLeast leaves it out. A part wholly covered by the other sprites yields no
            // group.
            group.box = rest.bounds();
            reading.groups.push_back(group);
        }
    }
    return reading;
}

std::optional<Point> findMarker(const Region& shape)
{
    // Placed for a click at the origin, so its x and y are the marker's offset from the click. A
    // block found at (101, 51) therefore gives back (100, 50).
    const Rect marker = markerRectAt({0, 0});
    for (const Rect& r : shape.rects()) {
        if (r.w < marker.w)
            continue;
        for (int x = r.x; x + marker.w <= r.right(); ++x) {
            // The block hangs from this rectangle's top but is tested against the whole shape,
            // because a sprite beside the marker can split its rows over several rectangles.
            const Rect block{x, r.y, marker.w, marker.h};
            if (!shape.contains(Region(block)))
                continue;
            // The banner is a wider solid block of the same height: a column of that height on
            // either side makes the block a part of it, at its ends too.
            auto column = [&](int at) {
                return shape.contains(Region(Rect{at, r.y, 1, marker.h}));
            };
            if (column(x - 1) || column(x + marker.w))
                continue;
            return Point{x - marker.x, r.y - marker.y};
        }
    }
    return std::nullopt;
}

// =============================================================================================
// Planning

namespace {

struct V {
    double x = 0;
    double y = 0;
};
V operator-(V a, V b)
{
    return {a.x - b.x, a.y - b.y};
}
double dot(V a, V b)
{
    return a.x * b.x + a.y * b.y;
}
double cross(V a, V b)
{
    return a.x * b.y - a.y * b.x;
}
V toV(Point p)
{
    return {double(p.x), double(p.y)};
}

struct Box {
    double x0, y0, x1, y1;
    bool contains(V p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    V centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
};

Box toBox(const Rect& r)
{
    // right() and bottom() are the far edges of the last pixels, so a box 13 wide at x 10 runs
    // from 10 to 23 with its centre at 16.5.
    return {double(r.x), double(r.y), double(r.right()), double(r.bottom())};
}

double pointSegment(V p, V a, V b)
{
    const V ab = b - a;
    const double len2 = dot(ab, ab);
    // A segment of no length would divide by zero; it is treated as the point a. Clamping t
    // measures to the nearer end when p lies beyond it: from (13, 4) to the segment (0, 0)-(10,
    // 0), t is 1.3, becomes 1, and the distance is 5.
    double t = len2 > 0 ? dot(p - a, ab) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const V d = p - V{a.x + t * ab.x, a.y + t * ab.y};
    return std::sqrt(dot(d, d));
}

double pointBox(V p, const Box& b)
{
    const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1});
    const double dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
    return std::sqrt(dx * dx + dy * dy);
}

bool segmentsMeet(V a, V b, V c, V d)
{
    // Each pair of cross products tells on which sides of one segment the other's ends lie. Zero
    // counts for either side, so merely touching is meeting.
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) &&
           ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
}

double segmentBox(V a, V b, const Box& box)
{
    if (box.contains(a) || box.contains(b))
        return 0;
    const V c[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
    for (int i = 0; i < 4; ++i)
        if (segmentsMeet(a, b, c[i], c[(i + 1) % 4]))
            return 0;
    // Once the stroke and the box are known to be apart, the shortest distance between them starts
    // at an end of the stroke or at a corner of the box, so these six distances are enough.
    double d = std::min(pointBox(a, box), pointBox(b, box));
    for (const V& corner : c)
        d = std::min(d, pointSegment(corner, a, b));
    return d;
}

// Non-zero winding: the whole star counts as inside, its inner pentagon included.
int winding(V p, const std::array<V, 5>& poly)
{
    int w = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const V a = poly[i], b = poly[(i + 1) % poly.size()];
        // An edge includes its upper end but not its lower one, so a corner level with p is not
        // counted twice. In a five-pointed star the tips wind once and the inner pentagon twice,
        // hence the caller's test for non-zero.
        if (a.y <= p.y) {
            if (b.y > p.y && cross(b - a, p - a) > 0)
                ++w;
        } else if (b.y <= p.y && cross(b - a, p - a) < 0) {
            --w;
        }
    }
    return w;
}

// The ink band reaches 3 pixels beside the stroke, and a pixel counts when its centre is
// inside: every ink pixel lies within this distance of the stroke's line segment.
constexpr double kInkReach = 4.0;

} // namespace

std::optional<StarPlan> planStar(const std::vector<MonsterGroup>& groups, const PlanLimits& limits)
{
    if (groups.empty())
        return std::nullopt;
    std::vector<V> centres;
    V all{0, 0};
    for (const MonsterGroup& g : groups) {
        const V c = toBox(g.box).centre();
        centres.push_back(c);
        all = {all.x + c.x / groups.size(), all.y + c.y / groups.size()};
    }
    // Fixed before the list grows: the first n entries stay the groups' own centres, and the loops
    // below index only those.
    const std::size_t n = centres.size();
    centres.push_back(all);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::pair<double, std::size_t>> near;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i) {
                const V d = centres[j] - centres[i];
                near.emplace_back(dot(d, d), j);
            }
        // Nearest first, with equal distances settled by index, so the same field gives the same
        // plan. The two nearest groups add a midpoint each, and the second also adds the centroid
        // of all three.
        std::sort(near.begin(), near.end());
        V sum = centres[i];
        for (std::size_t k = 0; k < near.size() && k < 2; ++k) {
            const V c = centres[near[k].second];
            centres.push_back({(centres[i].x + c.x) / 2, (centres[i].y + c.y) / 2});
            sum = {sum.x + c.x, sum.y + c.y};
            if (k == 1)
                centres.push_back({sum.x / 3, sum.y / 3});
        }
    }

    if (limits.offCentre)
        for (std::size_t i = 0; i < n; ++i)
            for (int dy = -80; dy <= 80; dy += 40)
                for (int dx = -80; dx <= 80; dx += 40)
                    if (dx || dy)
                        centres.push_back({centres[i].x + dx, centres[i].y + dy});

    const double pi = std::acos(-1.0);
    const int margin = 10; // the cursor sprite shows whole
    std::optional<StarPlan> best;
    for (const V& c : centres) {
        for (double radius = 100; radius <= 440; radius += 20) {
            // A regular star looks the same after a turn of 72 degrees, so twelve steps of 6 cover
            // every distinct position.
            for (int degrees = 0; degrees < 72; degrees += 6) {
                // The pentagon's corners are visited 0, 2, 4, 1, 3: one line, five strokes.
                StarPlan plan;
                std::array<V, 5> poly;
                bool fits = true;
                for (int i = 0; i < 5 && fits; ++i) {
                    const double a = (degrees + 144.0 * i) * pi / 180;
                    const Point p{static_cast<int>(std::lround(c.x + radius * std::sin(a))),
                                  static_cast<int>(std::lround(c.y - radius * std::cos(a)))};
                    // Tested on the rounded corner, the pixel that will be clicked. The first
                    // corner that does not fit ends the loop and drops the star, so half-filled
                    // corners are not used.
                    fits = p.x >= margin && p.y >= margin && p.x < limits.width - margin &&
                           p.y < limits.height - margin && !limits.noClick.contains(p.x, p.y);
                    plan.corners[std::size_t(i)] = p;
                    poly[std::size_t(i)] = toV(p);
                }
                if (!fits)
                    continue;
                plan.inside = {static_cast<int>(std::lround(c.x)),
                               static_cast<int>(std::lround(c.y))};
                plan.radius = radius;
                plan.slack = std::numeric_limits<double>::max();
                bool clear = true;
                for (const MonsterGroup& g : groups) {
                    const Box box = toBox(g.box);
                    double gap = std::numeric_limits<double>::max();
                    for (std::size_t i = 0; i < 5; ++i)
                        gap =
                            std::min(gap, segmentBox(poly[i], poly[(i + 1) % 5], box) - kInkReach);
                    // Groups outside the star must keep clear too. With the default clearance of
                    // 30 a stroke must pass at least 34 pixels from the box; at 40 the gap is 36
                    // and the slack 6.
                    if (gap < limits.clearance) {
                        clear = false;
                        break;
                    }
                    plan.slack = std::min(plan.slack, gap - limits.clearance);
                    // The box's centre speaks for the whole box, since by now no stroke crosses
                    // it.
                    if (winding(box.centre(), poly) != 0)
                        plan.captures += g.monsters;
                }
                if (!clear || plan.captures == 0)
                    continue;
                // Strictly greater, so on a full tie the star tried first stays.
                if (!best || plan.captures > best->captures ||
                    (plan.captures == best->captures && plan.slack > best->slack))
                    best = plan;
            }
        }
    }
    return best;
}

double distanceToBox(Point p, const Rect& box)
{
    // The far edges count as inside: a point at x 10 is at distance 0 from a box 10 wide at x 0.
    return pointBox(toV(p), toBox(box));
}

std::vector<Point> sealClicks(Point centre, int radius)
{
    std::vector<Point> corners;
    for (int k = 0; k < 5; ++k) {
        const double angle = -std::numbers::pi / 2 + k * 2 * std::numbers::pi / 5;
        corners.push_back({centre.x + static_cast<int>(std::lround(radius * std::cos(angle))),
                           centre.y + static_cast<int>(std::lround(radius * std::sin(angle)))});
    }
    // Stepping by two corners draws the star instead of its pentagon. Around (0, 0) with radius
    // 100 the clicks are (0, -100), (59, 81), (-95, -31), (95, -31), (-59, 81) and (0, -100)
    // again.
    return {corners[0], corners[2], corners[4], corners[1], corners[3], corners[0]};
}

} // namespace kv::e2e
