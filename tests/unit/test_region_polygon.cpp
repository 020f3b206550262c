// Polygons scan-converted into the platform's own regions: the hand-drawn fixtures under both
// fill rules, the pentagram's inner pentagon, polygons with no area, and the region of a
// polygon against a plain model of the scan conversion, pixel by pixel.
#include "unit/polygon_fixtures.h"
#include "unit/region_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

namespace kv::test {
namespace {

using platform::ALTERNATE;
using platform::PolyFillMode;
using platform::WINDING;

std::string pointsText(const std::vector<Point>& points)
{
    std::ostringstream out;
    for (const Point& p : points)
        out << '{' << p.x << ',' << p.y << "},";
    return out.str();
}

class PolygonFixtures : public testing::TestWithParam<PolygonFixture> {};

TEST_P(PolygonFixtures, GiveThePixelsDrawnUnderBothRules)
{
    const PolygonFixture& f = GetParam();
    const Region alternate = Region::polygon(f.points, ALTERNATE);
    const Region winding = Region::polygon(f.points, WINDING);
    EXPECT_EQ(drawRegion(alternate, f.frame), f.alternate) << "ALTERNATE";
    EXPECT_EQ(drawRegion(winding, f.frame), f.winding) << "WINDING";
    EXPECT_TRUE(isCanonical(alternate));
    EXPECT_TRUE(isCanonical(winding));
    // Nothing lies outside the picture's frame.
    EXPECT_TRUE(Region(f.frame).contains(alternate.boundingRect()));
    EXPECT_TRUE(Region(f.frame).contains(winding.boundingRect()));
}

INSTANTIATE_TEST_SUITE_P(Polygon, PolygonFixtures, testing::ValuesIn(polygonFixtures()),
                         [](const testing::TestParamInfo<PolygonFixture>& info) {
                             return std::string(info.param.name);
                         });

// A five-pointed star drawn in one line around (13, 13): each point joins the one two further
// round the circle, so the lines cross and enclose an inner pentagon twice.
const std::vector<Point> kPentagram = {{13, 1}, {20, 23}, {2, 9}, {24, 9}, {6, 23}};

TEST(Polygon, AlternateLeavesThePentagramsInnerPentagonEmptyWhileWindingFillsIt)
{
    const Region alternate = Region::polygon(kPentagram, ALTERNATE);
    const Region winding = Region::polygon(kPentagram, WINDING);
    EXPECT_FALSE(alternate.contains(Point{13, 13})) << testing::PrintToString(alternate);
    EXPECT_TRUE(alternate.contains(Point{13, 4})) << testing::PrintToString(alternate);
    EXPECT_TRUE(winding.contains(Point{13, 13})) << testing::PrintToString(winding);
    EXPECT_TRUE(winding.contains(Point{13, 4})) << testing::PrintToString(winding);
    // The rules differ in the inner pentagon only, and it is a hole in the alternate one.
    EXPECT_EQ(alternate & winding, alternate);
    const Region pentagon = winding - alternate;
    EXPECT_TRUE(Rect(8, 8, 11, 11).contains(pentagon.boundingRect()))
        << testing::PrintToString(pentagon);
    EXPECT_TRUE(pentagon.contains(Rect(11, 11, 5, 5))) << testing::PrintToString(pentagon);
    // The top tip's own row has no pixel (both its edges cross it at the tip, and the pixel on
    // the right edge is out); the lower tips' row is the first one past the bottom.
    EXPECT_EQ(winding.boundingRect().top(), 2);
    EXPECT_EQ(winding.boundingRect().bottom(), 23);
    EXPECT_EQ(alternate.boundingRect(), winding.boundingRect());
}

TEST(Polygon, OfFewerThanThreePointsOrNoAreaIsEmpty)
{
    const std::vector<std::vector<Point>> degenerate = {
        {},
        {{3, 3}},
        {{0, 0}, {5, 5}},
        {{0, 0}, {0, 9}},
        {{4, 4}, {4, 4}, {4, 4}},
        {{0, 4}, {10, 4}, {20, 4}, {5, 4}},
        {{1, 1}, {1, 7}, {1, 3}},
        {{0, 0}, {2, 4}, {4, 8}},
        {{0, 0}, {4, 8}, {2, 4}, {0, 0}},
        // A rectangle with no width or no height.
        {{3, 1}, {3, 1}, {3, 9}, {3, 9}},
        {{1, 3}, {9, 3}, {9, 3}, {1, 3}},
    };
    for (const auto& points : degenerate)
        for (PolyFillMode mode : {ALTERNATE, WINDING}) {
            const Region r = Region::polygon(points, mode);
            EXPECT_TRUE(r.isEmpty()) << pointsText(points) << " mode " << mode << '\n'
                                     << testing::PrintToString(r);
            EXPECT_EQ(r.kind(), platform::NULLREGION);
        }
}

TEST(Polygon, TallerThanAHundredThousandRowsIsEmptyUnlessARectangle)
{
    // As X11 and Qt refuse to scan-convert one that tall; four corners of a rectangle they
    // never scan-convert.
    const std::vector<Point> tall = {{0, 0}, {5, 50000}, {0, 100000}};
    EXPECT_EQ(Region::polygon(tall, ALTERNATE).boundingRect(), Rect(0, 1, 5, 99999));
    const std::vector<Point> taller = {{0, 0}, {5, 50000}, {0, 100001}};
    EXPECT_TRUE(Region::polygon(taller, ALTERNATE).isEmpty());
    EXPECT_TRUE(Region::polygon(taller, WINDING).isEmpty());
    const std::vector<Point> rectangle = {{0, -1}, {3, -1}, {3, 100000}, {0, 100000}};
    EXPECT_EQ(Region::polygon(rectangle, ALTERNATE), Region(Rect(0, -1, 3, 100001)));
    const std::vector<Point> closed = {{0, -1}, {0, 100000}, {3, 100000}, {3, -1}, {0, -1}};
    EXPECT_EQ(Region::polygon(closed, WINDING), Region(Rect(0, -1, 3, 100001)));
}

TEST(Polygon, MovedIsThePolygonsRegionMoved)
{
    std::mt19937 random(777);
    std::uniform_int_distribution<int> coordinate(-40, 40), count(3, 9), shift(-300, 300);
    for (int round = 0; round < 2000; ++round) {
        std::vector<Point> points(static_cast<std::size_t>(count(random)));
        for (Point& p : points)
            p = {coordinate(random), coordinate(random)};
        const Point by{shift(random), shift(random)};
        std::vector<Point> shifted = points;
        for (Point& p : shifted)
            p += by;
        for (PolyFillMode mode : {ALTERNATE, WINDING})
            ASSERT_EQ(Region::polygon(shifted, mode), Region::polygon(points, mode).translated(by))
                << pointsText(points) << " by " << by.x << ',' << by.y << " mode " << mode;
    }
}

// The scan conversion, pixel by pixel: on row y an edge from its upper end (x1, y1) down to its
// lower end (x2, y2), y1 <= y < y2, crosses at x1 + ceil((y - y1) * (x2 - x1) / (y2 - y1)); a
// pixel is in when, of the edges crossing its row at or left of it, an odd number do
// (ALTERNATE), or those going down and those going up differ in number (WINDING).
bool modelContains(const std::vector<Point>& points, PolyFillMode mode, int x, int y)
{
    if (points.size() < 3)
        return false;
    int crossings = 0, winding = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point a = points[i == 0 ? points.size() - 1 : i - 1], b = points[i];
        if (a.y == b.y)
            continue;
        const Point upper = a.y < b.y ? a : b, lower = a.y < b.y ? b : a;
        if (y < upper.y || y >= lower.y)
            continue;
        const std::int64_t num = std::int64_t(y - upper.y) * (lower.x - upper.x);
        const std::int64_t den = lower.y - upper.y;
        const std::int64_t ceil = num >= 0 ? (num + den - 1) / den : -((-num) / den);
        if (upper.x + ceil <= x) {
            ++crossings;
            winding += a.y < b.y ? 1 : -1;
        }
    }
    return mode == WINDING ? winding != 0 : crossings % 2 == 1;
}

TEST(Polygon, HoldsThePixelsOfThePlainScanConversion)
{
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> coordinate(-12, 24), count(3, 10);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Point> points(static_cast<std::size_t>(count(random)));
        for (Point& p : points)
            p = {coordinate(random), coordinate(random)};
        for (PolyFillMode mode : {ALTERNATE, WINDING}) {
            const Region region = Region::polygon(points, mode);
            ASSERT_TRUE(isCanonical(region)) << pointsText(points);
            PixelSet expected;
            for (int y = -13; y < 26; ++y)
                for (int x = -13; x < 26; ++x)
                    if (modelContains(points, mode, x, y))
                        expected.insert({y, x});
            ASSERT_EQ(pixelsOf(region), expected) << pointsText(points) << " mode " << mode << '\n'
                                                  << testing::PrintToString(region);
        }
    }
}

} // namespace
} // namespace kv::test
