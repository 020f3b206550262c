// The seal player's eyes and plans, without the game: how it reads the play field's shape (which
// parts are monsters, how many, where a start-point marker is) and the stars it plans around the
// monsters. When the player gets stuck in a game, these tell whether the player or the game is
// at fault. A plan is checked against the rules directly: its corners are where clicks can go,
// every pixel of its ink keeps the clearance from every monster, and the monsters it counts lie
// inside the star.
#include "player/first_round.h"
#include "player/sprites.h"
#include "player/star_planner.h"
#include "support/named_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

using kv::e2e::Point;

struct FieldCase {
    const char* name;
    std::vector<Point> monsters; // the pictures' top-left corners
    std::vector<Point> cursors;  // cursor sprites (pointer positions): other sprites
    int groups;
    int monstersAtLeast;
    bool single; // the first group is exactly one monster's outline
};

const FieldCase kFields[] = {
    {"Nothing", {}, {}, 0, 0, false},
    {"OneMonster", {{100, 100}}, {}, 1, 1, true},
    {"TwoMonstersApart", {{100, 100}, {300, 300}}, {}, 2, 2, true},
    {"TwoMonstersOverlapping", {{100, 100}, {104, 103}}, {}, 1, 2, false},
    // The first one's bottom-right pixel (108, 110) touches the second one's top-left one
    // (109, 111) at the corner only: one part, of two monsters' pixels.
    {"TwoMonstersTouchingAtACorner", {{100, 100}, {105, 110}}, {}, 1, 2, false},
    // A monster beside the cursor sprite is still in the way of the ink, but its number cannot
    // be told from its pixels.
    {"AMonsterBesideTheCursor", {{100, 100}}, {{118, 107}}, 1, 0, false},
};

struct MarkerCase {
    const char* name;
    std::vector<Point> markers; // start points
    std::vector<Point> banners; // seal centres
    std::vector<Point> monsters;
    std::optional<Point> found;
};

const MarkerCase kMarkers[] = {
    {"Nothing", {}, {}, {}, std::nullopt},
    {"AMarkerAlone", {{200, 300}}, {}, {}, Point{200, 300}},
    {"AMarkerBesideAMonster", {{200, 300}}, {}, {{211, 305}}, Point{200, 300}},
    {"ABannerIsNoMarker", {}, {{400, 300}}, {}, std::nullopt},
};

struct PlanCase {
    const char* name;
    std::vector<Point> monsters; // the pictures' top-left corners
    double clearance;
    std::optional<int> captures; // nothing: no star fits
};

const PlanCase kPlans[] = {
    {"NoMonsters", {}, 30, std::nullopt},
    {"OneMonsterInTheOpen", {{634, 394}}, 30, 1},
    {"ThreeMonstersTogether", {{600, 400}, {640, 420}, {610, 450}}, 30, 3},
    {"TwoOverlappingMonstersCountTwice", {{600, 400}, {604, 403}}, 30, 2},
    // 680 pixels apart: no star holds both with its strokes clear of them.
    {"TwoFarApartOnlyOneFits", {{300, 400}, {980, 400}}, 30, 1},
    // Corners must stay off the score panel, whose clicks the game does not take.
    {"AMonsterBesideTheScorePanel", {{230, 170}}, 30, 1},
    // A star around it would reach off the screen.
    {"AMonsterInTheCorner", {{20, 760}}, 30, std::nullopt},
    {"AClearanceWiderThanTheScreen", {{634, 394}}, 400, std::nullopt},
    {"MonstersAllOverTheScreen",
     [] {
         std::vector<Point> grid;
         for (int y = 20; y < 780; y += 60)
             for (int x = 20; x < 1260; x += 60)
                 grid.push_back({x, y});
         return grid;
     }(),
     30, std::nullopt},
};

} // namespace

namespace kv::e2e {
namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;
// Where the seal player keeps its corners away from: the score panel and a margin.
constexpr Rect kNoClick{0, 0, kScorePanelArea.right() + 12, kScorePanelArea.bottom() + 12};
// Where corners may go: clear of the screen's edges, so that the cursor sprite shows whole.
constexpr Rect kClickable{10, 10, kScreenW - 20, kScreenH - 20};

Region outlines(const std::vector<Point>& monsters)
{
    Region all;
    for (const Point& p : monsters)
        all = all.united(monsterShapeAt(p));
    return all;
}

// ---- Reading the play field ----

class ReadingTheField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ReadingTheField, FindsTheMonsterGroupsAndALowerBoundOfTheirNumber)
{
    const FieldCase& c = GetParam();
    Region others;
    for (const Point& p : c.cursors)
        others = others.united(cursorShapeAt(p));
    ASSERT_FALSE(outlines(c.monsters).intersects(others)) << "the row's sprites overlap";
    const FieldReading reading = readField(outlines(c.monsters).united(others), others);
    EXPECT_EQ(static_cast<int>(reading.groups.size()), c.groups);
    EXPECT_EQ(reading.monstersAtLeast, c.monstersAtLeast);
    if (!reading.groups.empty()) {
        EXPECT_EQ(reading.groups.front().single, c.single);
    }
    // Every group's box holds monster pixels only from the row, and every monster is in one.
    for (const Point& m : c.monsters) {
        const Rect outline = monsterShapeAt(m).bounds();
        EXPECT_TRUE(std::any_of(reading.groups.begin(), reading.groups.end(),
                                [&](const auto& g) { return !g.box.intersected(outline).empty(); }))
            << "the monster at " << m << " is in no group";
    }
}

INSTANTIATE_TEST_SUITE_P(, ReadingTheField, ::testing::ValuesIn(kFields), caseName<FieldCase>);

// The first round's five monsters, where the round begins, are five groups of one.
TEST(ReadingTheFirstRound, TellsItsFiveMonstersApart)
{
    const FieldReading reading = readField(firstRoundShape(kScreenW, kScreenH), Region());
    EXPECT_EQ(reading.monstersAtLeast, 5);
    ASSERT_EQ(reading.groups.size(), 5u);
    for (const MonsterGroup& g : reading.groups)
        EXPECT_TRUE(g.single && g.counted) << g.box;
}

class FindingTheMarker : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(FindingTheMarker, FindsTheStartPointOfASealInProgress)
{
    const MarkerCase& c = GetParam();
    Region shape = outlines(c.monsters);
    for (const Point& p : c.markers)
        shape = shape.united(markerRectAt(p));
    for (const Point& p : c.banners)
        shape = shape.united(bannerRectAt(p));
    EXPECT_EQ(findMarker(shape), c.found);
}

INSTANTIATE_TEST_SUITE_P(, FindingTheMarker, ::testing::ValuesIn(kMarkers), caseName<MarkerCase>);

// ---- Planning a star ----

// The pixels of a stroke's ink: the band three pixels right of a steep stroke, below a flat one.
std::vector<Point> inkOf(Point a, Point b)
{
    const Point probe = inkProbe(a, b);
    const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const bool steep = probe.x != mid.x;
    const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    std::vector<Point> pixels;
    for (int i = 0; i <= steps; ++i) {
        const double t = steps ? double(i) / steps : 0;
        const Point on{static_cast<int>(std::lround(a.x + t * (b.x - a.x))),
                       static_cast<int>(std::lround(a.y + t * (b.y - a.y)))};
        for (int d = 0; d <= 3; ++d)
            pixels.push_back(steep ? Point{on.x + d, on.y} : Point{on.x, on.y + d});
    }
    return pixels;
}

// Whether p is inside the filled star: in one of the five triangles between its centre and a
// stroke.
bool insideStar(Point p, const std::array<Point, 5>& corners, Point centre)
{
    auto side = [](Point a, Point b, Point q) {
        return double(b.x - a.x) * (q.y - a.y) - double(b.y - a.y) * (q.x - a.x);
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const Point a = corners[i], b = corners[(i + 1) % 5];
        const double s1 = side(centre, a, p), s2 = side(a, b, p), s3 = side(b, centre, p);
        if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0))
            return true;
    }
    return false;
}

class PlanningAStar : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanningAStar, HoldsTheMostMonstersWithEveryStrokeClearOfThem)
{
    const PlanCase& c = GetParam();
    const FieldReading reading = readField(outlines(c.monsters), Region());
    const auto plan = planStar(reading.groups, {kScreenW, kScreenH, kNoClick, c.clearance});
    ASSERT_EQ(plan.has_value(), c.captures.has_value())
        << (plan ? "a star was planned where none fits" : "no star was planned");
    if (!plan)
        return;
    EXPECT_EQ(plan->captures, *c.captures);

    // Clicks where the game takes them: on the screen, clear of its edges and of the panel.
    for (const Point& p : plan->corners) {
        EXPECT_TRUE(kClickable.contains(p.x, p.y)) << p;
        EXPECT_FALSE(kNoClick.contains(p.x, p.y)) << p;
    }
    // No ink pixel comes closer to a monster than the clearance.
    for (std::size_t i = 0; i < 5; ++i)
        for (const Point& ink : inkOf(plan->corners[i], plan->corners[(i + 1) % 5]))
            for (const MonsterGroup& g : reading.groups)
                ASSERT_GE(distanceToBox(ink, g.box), c.clearance)
                    << "stroke " << i << " at " << ink << " comes close to " << g.box;
    // The monsters it counts are inside the star, and so is the firing click, off the ink.
    int inside = 0;
    for (const MonsterGroup& g : reading.groups)
        if (insideStar({g.box.x + g.box.w / 2, g.box.y + g.box.h / 2}, plan->corners, plan->inside))
            inside += g.monsters;
    EXPECT_EQ(inside, plan->captures);
    EXPECT_TRUE(insideStar(plan->inside, plan->corners, plan->inside));
    for (std::size_t i = 0; i < 5; ++i)
        for (const Point& ink : inkOf(plan->corners[i], plan->corners[(i + 1) % 5]))
            ASSERT_FALSE(ink == plan->inside) << "the firing click would land on the ink";
}

INSTANTIATE_TEST_SUITE_P(, PlanningAStar, ::testing::ValuesIn(kPlans), caseName<PlanCase>);

// The six clicks of a regular seal close the star and cross as the rules ask: each of the
// third, fourth and fifth strokes crosses an earlier one that it does not start from.
TEST(SealClicks, CloseARegularStarWhoseStrokesCrossTheEarlierOnes)
{
    const Point centre{640, 400};
    const std::vector<Point> clicks = sealClicks(centre, 100);
    ASSERT_EQ(clicks.size(), 6u);
    EXPECT_EQ(clicks.front(), clicks.back());
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(std::hypot(clicks[i].x - centre.x, clicks[i].y - centre.y), 100, 1) << i;
    auto cross = [](Point a, Point b, Point c, Point d) {
        auto side = [](Point p, Point q, Point r) {
            return double(q.x - p.x) * (r.y - p.y) - double(q.y - p.y) * (r.x - p.x);
        };
        return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
    };
    for (std::size_t k = 3; k <= 5; ++k) {
        bool crosses = false;
        for (std::size_t j = 1; j + 1 < k; ++j)
            crosses = crosses || cross(clicks[k - 1], clicks[k], clicks[j - 1], clicks[j]);
        EXPECT_TRUE(crosses) << "stroke " << k << " crosses no earlier stroke";
    }
}

} // namespace
} // namespace kv::e2e
