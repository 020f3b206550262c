// Reading the play field and planning a seal, as a player who sees only the play field's shape
// does: which parts of the shape are monsters and how many, where a start-point marker is, and
// a five-pointed star that holds as many monsters as it can with every stroke clear of them.
// Geometry only, without an X server, so that its own tests tell a planner's fault from the
// game's when a player gets stuck.
#pragma once

#include "xharness.h"

#include <array>
#include <optional>
#include <vector>

namespace kv::e2e {

// ---------------------------------------------------------------------------------------------
// Reading the play field

// The parts of a region whose pixels touch, diagonals included.
std::vector<Region> connectedParts(const Region& region);

struct MonsterGroup {
    Rect box;             // bounding box of monsters that touch each other
    int monsters = 1;     // at least this many monsters
    bool single = false;  // exactly one monster's outline
    bool counted = false; // made of monster pixels only, so its number is a true lower bound
};

struct FieldReading {
    std::vector<MonsterGroup> groups;
    // The sum over the counted groups. The union of k outlines covers at most k × 74 pixels, so
    // this never exceeds the true number, and it is exact unless two monsters lie exactly on
    // top of each other or one touches another sprite.
    int monstersAtLeast = 0;
};

// shape: the play field's shape; others: where the sprites that are not monsters are now.
FieldReading readField(const Region& shape, const Region& others);

// A solid 9 × 15 block in the shape, where a start-point marker would be (its seal's first
// point); a part of a wider block of that height (the banner) does not count.
std::optional<Point> findMarker(const Region& shape);

// ---------------------------------------------------------------------------------------------
// Planning a five-pointed star around monsters

struct StarPlan {
    std::array<Point, 5> corners; // click order: the strokes run 0→1→2→3→4→0
    Point inside;                 // the centre, inside the inner pentagon and clear of the ink
    int captures = 0;             // monsters that lie inside, clear of the ink
    double slack = 0;             // least spare distance between the ink and any monster
    double radius = 0;
};

struct PlanLimits {
    int width = 0;
    int height = 0;
    Rect noClick;           // no corner goes there (the score panel takes those clicks)
    double clearance = 30;  // what every monster must keep from the ink, in pixels
    bool offCentre = false; // also stars centred beside the monsters (near the screen's edges)
};

// The star with the most monsters inside, then the widest slack; none when no star fits.
std::optional<StarPlan> planStar(const std::vector<MonsterGroup>& groups, const PlanLimits& limits);

// The distance from a point to a rectangle (0 inside it).
double distanceToBox(Point p, const Rect& box);

// The six clicks of a regular five-pointed seal of that radius: its corners in the order that
// makes every stroke cross the earlier ones, then the first corner again to close it.
std::vector<Point> sealClicks(Point centre, int radius);

} // namespace kv::e2e
