// The platform's own regions against a plain model of them, a set of pixels: every operation
// gives the pixels the model gives, in canonical bands (so that equal pixel sets compare equal
// and have the rectangles X11 and Qt would give them), and copies share their rectangles.
#include "unit/region_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace kv::test {
namespace {

using platform::COMPLEXREGION;
using platform::intersectionKind;
using platform::NULLREGION;
using platform::PlacedRegion;
using platform::SIMPLEREGION;
using platform::Size;

// The standard set algorithms need both inputs sorted, which a PixelSet's own order provides.
// Results come out in that same order, so hinting the insert at the end puts each pixel straight
// where it belongs, without a search.
PixelSet unite(const PixelSet& a, const PixelSet& b)
{
    PixelSet out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}
PixelSet intersect(const PixelSet& a, const PixelSet& b)
{
    PixelSet out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}
// The order of the arguments counts here, unlike in the other three: what stays is in a and not in
// b.
PixelSet subtract(const PixelSet& a, const PixelSet& b)
{
    PixelSet out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}
PixelSet symmetricDifference(const PixelSet& a, const PixelSet& b)
{
    PixelSet out;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                  std::inserter(out, out.end()));
    return out;
}
// Pixels are stored row first, as {y, x}, so by.y goes with the first member and by.x with the
// second. Swapping them would still compile and would go unnoticed for moves with equal x and y.
PixelSet moved(const PixelSet& a, Point by)
{
    PixelSet out;
    for (const auto& [y, x] : a)
        out.insert({y + by.y, x + by.x});
    return out;
}

// The region has the model's pixels, in the model's canonical bands.
testing::AssertionResult holds(const Region& region, const PixelSet& pixels)
{
    // Bands are checked before pixels, so a region that is split wrongly is reported with
    // isCanonical's own message and not as a mere difference in the lists.
    if (testing::AssertionResult canonical = isCanonical(region); !canonical)
        return canonical;
    // A set of pixels has one canonical list of rectangles, so comparing the two lists compares
    // the pixels as well, and no region operation takes part in making the expected one.
    const std::vector<Rect> expected = canonicalRects(pixels);
    const auto got = region.rects();
    // With both ends given for both ranges, std::equal compares the lengths too. A region that had
    // just the first few of the expected rectangles would fail here.
    if (!std::equal(got.begin(), got.end(), expected.begin(), expected.end()))
        return testing::AssertionFailure()
               << "pixels or bands differ\n  got      " << listRects(region) << "\n  expected "
               << listRects(Region::fromBands(expected));
    return testing::AssertionSuccess();
}

// ---- Construction ---------------------------------------------------------------------------

TEST(Region, MadeFromAnyRectanglesHoldsTheirPixelsInCanonicalBands)
{
    RandomRects random(1001);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<Rect> rects = random.rects(10);
        const Region region = Region::fromRects(rects);
        // Overlaps among the rectangles need no special care in the model: a pixel covered twice
        // is in the set once.
        ASSERT_TRUE(holds(region, pixelsOf(rects))) << "round " << round;
        // Made again from its own bands it is the same region.
        ASSERT_EQ(Region::fromBands(region.rects()), region);
        ASSERT_EQ(Region::fromRects(region.rects()), region);
    }
}

// A region made of a single rectangle has to give the same answer by every route: count, kind,
// bounds, the list of rectangles and the iterators.
TEST(Region, OfOneRectangleIsThatRectangleAndOfAnEmptyOneNothing)
{
    const Region r(Rect{2, 3, 4, 5});
    EXPECT_EQ(r.rectCount(), 1);
    EXPECT_EQ(r.kind(), SIMPLEREGION);
    EXPECT_EQ(r.boundingRect(), (Rect{2, 3, 4, 5}));
    ASSERT_EQ(r.rects().size(), 1u);
    EXPECT_EQ(r.rects()[0], (Rect{2, 3, 4, 5}));
    EXPECT_EQ(std::distance(r.begin(), r.end()), 1);

    // No width, no height and a negative width all count as empty. The place of such a rectangle
    // is forgotten: one at (4, 4) gives a region equal to Region(), with no rectangle of zero size
    // left in the list.
    for (const Rect& empty : {Rect{}, Rect{4, 4, 0, 3}, Rect{4, 4, 3, 0}, Rect{4, 4, -2, 3}}) {
        const Region e(empty);
        EXPECT_TRUE(e.isEmpty());
        EXPECT_EQ(e.kind(), NULLREGION);
        EXPECT_EQ(e, Region());
        EXPECT_TRUE(e.rects().empty());
        EXPECT_EQ(e.begin(), e.end());
    }
}

TEST(Region, JoinsTouchingRectanglesAndBandsWithTheSameColumns)
{
    // rects may overlap and come in any order; bands is the answer, from top to bottom and from
    // left to right within a band. In the L, the 2 x 4 upright and the 5 x 2 foot share rows 2 and
    // 3, so the upright is cut at row 2: rows 0-1 keep columns 0-1, and rows 2-3 become one piece
    // over columns 0-4. In the ring, rows 1-3 hold two pieces with the hole between them.
    struct Case {
        const char* what;
        std::vector<Rect> rects;
        std::vector<Rect> bands;
    } cases[] = {
        {"side by side", {{0, 0, 3, 2}, {3, 0, 2, 2}}, {{0, 0, 5, 2}}},
        {"stacked", {{0, 0, 4, 2}, {0, 2, 4, 3}}, {{0, 0, 4, 5}}},
        {"stacked, listed bottom first", {{0, 2, 4, 3}, {0, 0, 4, 2}}, {{0, 0, 4, 5}}},
        {"apart in a row", {{0, 0, 2, 2}, {5, 0, 2, 2}}, {{0, 0, 2, 2}, {5, 0, 2, 2}}},
        {"an L", {{0, 0, 2, 4}, {0, 2, 5, 2}}, {{0, 0, 2, 2}, {0, 2, 5, 2}}},
        {"a plus", {{2, 0, 2, 6}, {0, 2, 6, 2}}, {{2, 0, 2, 2}, {0, 2, 6, 2}, {2, 4, 2, 2}}},
        {"a ring",
         {{0, 0, 5, 1}, {0, 4, 5, 1}, {0, 0, 1, 5}, {4, 0, 1, 5}},
         {{0, 0, 5, 1}, {0, 1, 1, 3}, {4, 1, 1, 3}, {0, 4, 5, 1}}},
        {"one inside another", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
        {"corners touching", {{0, 0, 2, 2}, {2, 2, 2, 2}}, {{0, 0, 2, 2}, {2, 2, 2, 2}}},
    };
    for (const Case& c : cases) {
        // Squares that meet at a corner share no edge, so they remain two rectangles in two bands.
        const Region r = Region::fromRects(c.rects);
        EXPECT_TRUE(isCanonical(r)) << c.what;
        EXPECT_EQ(r, Region::fromBands(c.bands)) << c.what;
    }
}

// ---- Set operations -------------------------------------------------------------------------

TEST(Region, SetOperationsGiveThePixelsOfTheModelInCanonicalBands)
{
    RandomRects random(2002);
    for (int round = 0; round < 4000; ++round) {
        const Region a = random.region(), b = random.region();
        // The models are read from the finished regions and not from the rectangles behind them,
        // so a failure below points at the operator and not at the construction.
        const PixelSet pa = pixelsOf(a), pb = pixelsOf(b);
        ASSERT_TRUE(holds(a | b, unite(pa, pb))) << "round " << round;
        ASSERT_TRUE(holds(a & b, intersect(pa, pb))) << "round " << round;
        ASSERT_TRUE(holds(a - b, subtract(pa, pb))) << "round " << round;
        // Subtraction is the one operator here whose operands can't be swapped, so it is tried
        // both ways.
        ASSERT_TRUE(holds(b - a, subtract(pb, pa))) << "round " << round;
        ASSERT_TRUE(holds(a ^ b, symmetricDifference(pa, pb))) << "round " << round;

        // The assigning operators must agree with the plain ones just checked. c is set back to a
        // before each, so that none starts from the result of the one before.
        Region c = a;
        c |= b;
        ASSERT_EQ(c, a | b);
        c = a;
        c &= b;
        ASSERT_EQ(c, a & b);
        c = a;
        c -= b;
        ASSERT_EQ(c, a - b);
        c = a;
        c ^= b;
        ASSERT_EQ(c, a ^ b);
    }
}

// No pixel model is needed here: the operators are checked against one another, and since equality
// goes with canonical bands, two routes to the same pixels must also end in the same rectangles.
TEST(Region, SetOperationsKeepTheLawsOfSets)
{
    RandomRects random(3003);
    for (int round = 0; round < 1500; ++round) {
        const Region a = random.region(), b = random.region(), c = random.region();
        ASSERT_EQ(a | b, b | a);
        ASSERT_EQ(a & b, b & a);
        ASSERT_EQ(a ^ b, b ^ a);
        ASSERT_EQ((a | b) | c, a | (b | c));
        ASSERT_EQ((a & b) & c, a & (b & c));
        ASSERT_EQ(a & (b | c), (a & b) | (a & c));
        ASSERT_EQ(a | (b & c), (a | b) & (a | c));
        // a ^ b drops from a what it shares with b and adds the rest of b; the intersection with a
        // removes that addition again, which leaves a - b.
        ASSERT_EQ(a - b, a & (a ^ b));
        ASSERT_EQ(a ^ b, (a - b) | (b - a));
        ASSERT_EQ(a - (b | c), (a - b) - c);
        ASSERT_EQ(a | a, a);
        ASSERT_EQ(a & a, a);
        ASSERT_TRUE((a - a).isEmpty());
        ASSERT_TRUE((a ^ a).isEmpty());
        ASSERT_EQ(a | Region(), a);
        ASSERT_TRUE((a & Region()).isEmpty());
        ASSERT_EQ(a - Region(), a);
        ASSERT_EQ(Region() - a, Region());
        ASSERT_EQ(a ^ Region(), a);
    }
}

TEST(Region, TranslatedHoldsThePixelsMoved)
{
    RandomRects random(4004);
    for (int round = 0; round < 2000; ++round) {
        const Region a = random.region();
        const Point by{random.between(-30, 30), random.between(-30, 30)};
        const Region m = a.translated(by);
        ASSERT_TRUE(holds(m, moved(pixelsOf(a), by))) << "round " << round;
        // An empty region has no place, so its bounds stay Rect() and must not become an empty
        // rectangle at by.
        ASSERT_EQ(m.boundingRect(), a.isEmpty() ? Rect() : a.boundingRect().translated(by));
        ASSERT_EQ(a.translated(by.x, by.y), m);
        Region n = a;
        n.translate(by);
        ASSERT_EQ(n, m);
        // Moving back by the opposite amount must restore the region exactly, whatever the signs
        // of the offset.
        n.translate(-by);
        ASSERT_EQ(n, a);
    }
}

TEST(Region, ContainsAndIntersectsAnswerAsThePixelsDo)
{
    RandomRects random(5005);
    for (int round = 0; round < 1500; ++round) {
        const Region a = random.region();
        const PixelSet pa = pixelsOf(a);
        // The square runs from -6 to 29 both ways, 1296 points in a round, so negative coordinates
        // are asked about too. The model is looked up row first.
        for (int y = -6; y < 30; ++y)
            for (int x = -6; x < 30; ++x)
                ASSERT_EQ(a.contains(Point{x, y}), pa.count({y, x}) == 1)
                    << "(" << x << "," << y << ") round " << round << ' '
                    << testing::PrintToString(a);
        for (int k = 0; k < 20; ++k) {
            const Rect r = random.rect();
            const PixelSet pr = pixelsOf(std::vector<Rect>{r});
            // std::includes is true when the second range is empty, so the model says that an
            // empty rectangle lies within any region, even an empty one, while the next line says
            // that it meets none. The region has to give the same two answers.
            const bool within = std::includes(pa.begin(), pa.end(), pr.begin(), pr.end());
            const bool meets = !intersect(pa, pr).empty();
            ASSERT_EQ(a.contains(r), within) << r << " round " << round;
            ASSERT_EQ(a.intersects(r), meets) << r << " round " << round;
        }
        const Region b = random.region();
        ASSERT_EQ(a.intersects(b), !intersect(pa, pixelsOf(b)).empty()) << "round " << round;
        // The quick answer must also match the one got by really making the intersection.
        ASSERT_EQ(a.intersects(b), !(a & b).isEmpty());
    }
}

// An empty rectangle has no pixel that could be missing and none that could be shared, so contains
// is true and intersects false wherever it lies.
TEST(Region, ContainsAnEmptyRectangleAnywhereAndIntersectsNone)
{
    const Region a(Rect{0, 0, 4, 4});
    EXPECT_TRUE(a.contains(Rect{100, 100, 0, 0}));
    EXPECT_TRUE(Region().contains(Rect{}));
    EXPECT_FALSE(a.intersects(Rect{1, 1, 0, 2}));
    EXPECT_FALSE(a.intersects(Region()));
    EXPECT_FALSE(Region().intersects(a));
}

TEST(Region, IsEqualExactlyWhenThePixelsAre)
{
    // Two regions picked at random are seldom equal, and a test that met unequal pairs alone would
    // prove little. The small numbers given here keep the choice of shapes narrow, and the count
    // at the end confirms that equal pairs did occur.
    RandomRects random(6006, 0, 5, 3);
    int equalPairs = 0;
    for (int round = 0; round < 4000; ++round) {
        const Region a = random.region(3), b = random.region(3);
        const bool same = pixelsOf(a) == pixelsOf(b);
        equalPairs += same;
        ASSERT_EQ(a == b, same) << testing::PrintToString(a) << '\n' << testing::PrintToString(b);
        // Rebuilding the region from its pixels must give an equal one: how a region was put
        // together leaves no trace in it.
        ASSERT_EQ(a, regionOf(pixelsOf(a)));
    }
    EXPECT_GT(equalPairs, 50); // the case was met often enough to count
}

// ---- Kinds ----------------------------------------------------------------------------------

TEST(Region, KindCountsTheCanonicalRectangles)
{
    EXPECT_EQ(Region().kind(), NULLREGION);
    EXPECT_EQ(Region(Rect{2, 3, 4, 5}).kind(), SIMPLEREGION);
    // The kind is judged after joining, not by the number of rectangles given: {0,0,3,2} and
    // {3,0,2,2} become {0,0,5,2}, one rectangle.
    const std::vector<Rect> sideBySide{{0, 0, 3, 2}, {3, 0, 2, 2}};
    EXPECT_EQ(Region::fromRects(sideBySide).kind(), SIMPLEREGION);
    const std::vector<Rect> stacked{{0, 0, 4, 2}, {0, 2, 4, 3}};
    EXPECT_EQ(Region::fromRects(stacked).kind(), SIMPLEREGION);
    // These two overlap, yet their union has bands of different widths, 2 and 5, which can't be
    // joined into one rectangle.
    const std::vector<Rect> lShape{{0, 0, 2, 4}, {0, 2, 5, 2}};
    EXPECT_EQ(Region::fromRects(lShape).kind(), COMPLEXREGION);
    const std::vector<Rect> apart{{0, 0, 2, 2}, {5, 0, 2, 2}};
    EXPECT_EQ(Region::fromRects(apart).kind(), COMPLEXREGION);
}

TEST(IntersectionKind, IsTheKindOfTheIntersectionMade)
{
    RandomRects random(7007);
    for (int round = 0; round < 20000; ++round) {
        const Region a = random.region(4), b = random.region(4);
        // The offset moves b and leaves a where it is. It goes up to 20 either way on both axes.
        const Point at{random.between(-20, 20), random.between(-20, 20)};
        // The right side makes the moved copy and the intersection in full and then asks for its
        // kind; intersectionKind must reach the same answer from the two unmoved regions and the
        // offset.
        ASSERT_EQ(intersectionKind(a, b, at), (a & b.translated(at)).kind())
            << "round " << round << " at (" << at.x << ',' << at.y << ")\n"
            << testing::PrintToString(a) << '\n'
            << testing::PrintToString(b);
    }
}

TEST(IntersectionKind, TellsOneRectangleFromSeveralThatLineUp)
{
    // Two bands of a that b cuts into the same columns: one rectangle.
    const std::vector<Rect> stepped{{0, 0, 4, 2}, {0, 2, 8, 2}};
    // Rows 0-1 span columns 0-3 and rows 2-3 span columns 0-7. Unmoved, the 4 x 4 square cuts both
    // to columns 0-3. Moved by -1 it cuts both to columns 0-2, still one rectangle. Moved by 1 it
    // covers columns 1-4, which leaves columns 1-3 above and 1-4 below, so two.
    const Region a = Region::fromRects(stepped);
    EXPECT_EQ(intersectionKind(a, Region(Rect{0, 0, 4, 4}), {}), SIMPLEREGION);
    EXPECT_EQ(intersectionKind(a, Region(Rect{0, 0, 4, 4}), {-1, 0}), SIMPLEREGION);
    EXPECT_EQ(intersectionKind(a, Region(Rect{0, 0, 4, 4}), {1, 0}), COMPLEXREGION);
    // A row apart between two pieces of the same columns: two rectangles.
    const std::vector<Rect> gapped{{0, 0, 4, 2}, {0, 3, 4, 2}};
    // Row 2 is empty between the pieces. Equal columns are not enough to join them; the rows must
    // follow on directly.
    EXPECT_EQ(intersectionKind(Region::fromRects(gapped), Region(Rect{0, 0, 4, 5}), {}),
              COMPLEXREGION);
    // Two pieces in one row.
    const std::vector<Rect> comb{{0, 0, 1, 4}, {2, 0, 1, 4}};
    // Columns 0 and 2 are filled and column 1 is not, so the single band already holds two
    // rectangles.
    EXPECT_EQ(intersectionKind(Region::fromRects(comb), Region(Rect{0, 0, 4, 4}), {}),
              COMPLEXREGION);
    // Bounds apart, touching, and empty regions: nothing.
    EXPECT_EQ(intersectionKind(a, Region(Rect{0, 0, 4, 4}), {100, 0}), NULLREGION);
    // Right and bottom edges are exclusive: a ends before column 8 and before row 4, so a square
    // starting exactly there shares no pixel with it.
    EXPECT_EQ(intersectionKind(a, Region(Rect{0, 0, 4, 4}), {8, 0}), NULLREGION);
    EXPECT_EQ(intersectionKind(a, Region(Rect{0, 0, 4, 4}), {0, 4}), NULLREGION);
    EXPECT_EQ(intersectionKind(a, Region(), {}), NULLREGION);
    EXPECT_EQ(intersectionKind(Region(), a, {}), NULLREGION);
    // Within the bounds of each other, but no pixel in common.
    const std::vector<Rect> diagonal{{0, 0, 2, 2}, {2, 2, 2, 2}};
    // Moved by (2, -2), the squares lie at {2,-2,2,2} and {4,0,2,2}. The bounds overlap in columns
    // 2-3 of rows 0-1, but neither region has a pixel there, so comparing bounds alone would give
    // the wrong answer.
    EXPECT_EQ(intersectionKind(Region::fromRects(diagonal), Region::fromRects(diagonal), {2, -2}),
              NULLREGION);
}

// ---- Sharing --------------------------------------------------------------------------------

TEST(Region, CopiesShareTheirRectanglesUntilOneChanges)
{
    const std::vector<Rect> lShape{{0, 0, 2, 4}, {0, 2, 5, 2}};
    const Region a = Region::fromRects(lShape);
    Region b = a;
    // Equal addresses show that the copy holds the same rectangles in memory and not just equal
    // ones.
    EXPECT_EQ(b.rects().data(), a.rects().data());
    EXPECT_EQ(b, a);
    std::vector<Region> kept(5, a);
    for (const Region& r : kept)
        EXPECT_EQ(r.rects().data(), a.rects().data());

    // A copy moved has rectangles of its own; the others stay where they were.
    b.translate({3, 4});
    EXPECT_NE(b.rects().data(), a.rects().data());
    EXPECT_EQ(a, Region::fromRects(lShape));
    EXPECT_EQ(b, Region::fromRects(lShape).translated(3, 4));
    for (const Region& r : kept)
        EXPECT_EQ(r, a);

    // One that shares with nobody is moved where it is.
    const Rect* own = b.rects().data();
    // By now b is the sole holder of its rectangles, so they can be changed in place, and the
    // address taken above must still be the current one.
    b.translate({-3, -4});
    EXPECT_EQ(b.rects().data(), own);
    EXPECT_EQ(b, a);

    // A union with nothing new, and one with an empty region, are the region itself.
    EXPECT_EQ((a | Region()).rects().data(), a.rects().data());
    EXPECT_EQ((Region() | a).rects().data(), a.rects().data());
    // The pixel {0,0,1,1} in the next check already lies in the L, so that union too must hand
    // back a's rectangles, although its operand is a different region.
    EXPECT_EQ((a | a).rects().data(), a.rects().data());
    EXPECT_EQ((a | Region(Rect{0, 0, 1, 1})).rects().data(), a.rects().data());
    EXPECT_EQ(a.translated(0, 0).rects().data(), a.rects().data());
}

// ---- Unions of many ---------------------------------------------------------------------------

Region joinedOneByOne(const std::vector<Rect>& rects)
{
    // The plain reference for the unions below: it relies on nothing but the |= operator, which
    // has its own test against the pixel model. A rectangle without area adds nothing.
    Region r;
    for (const Rect& rect : rects)
        r |= Region(rect);
    return r;
}

TEST(UnionOfRegions, IsTheRegionThatJoiningThemOneByOneMakes)
{
    RandomRects random(54321, -20, 300, 16);
    for (int frame = 0; frame < 2000; ++frame) {
        // Both counts may be zero, so the union of no regions and unions with empty regions among
        // them come up as well.
        std::vector<Region> regions(static_cast<std::size_t>(random.between(0, 9)));
        Region expected;
        for (Region& region : regions) {
            std::vector<Rect> rects(static_cast<std::size_t>(random.between(0, 12)));
            // Widths run from 0 to 16, where 0 makes an empty rectangle. Heights are 0/4+1 = 1 up
            // to 16/4+1 = 5, so the pieces are flat and many bands arise.
            for (Rect& r : rects)
                r = Rect(random.between(-20, 300), random.between(-20, 300), random.between(0, 16),
                         random.between(0, 16) / 4 + 1);
            region = joinedOneByOne(rects);
            ASSERT_EQ(region, Region::fromRects(rects));
            expected |= region;
        }
        // The call leaves the vector empty, so the expected region has to be gathered beforehand,
        // in the loop above.
        const Region got = platform::unionOfRegions(regions);
        ASSERT_EQ(got, expected) << "frame " << frame;
        ASSERT_TRUE(isCanonical(got));
        EXPECT_TRUE(regions.empty());
    }
}

// Sprites the size of the game's, scattered over a screen: most lie apart from the others, some
// share rows, some touch one another's top or bottom row, or lie side by side in the same rows.
TEST(UnionOfRegions, OfScatteredSpritesIsTheRegionThatJoiningThemOneByOneMakes)
{
    RandomRects random(98765);
    // Four bands in 14 rows and 14 columns, one under the other, each with columns of its own, so
    // none of them join.
    const std::vector<Rect> sprite{{5, 0, 4, 1}, {2, 1, 10, 3}, {0, 4, 14, 6}, {3, 10, 8, 4}};
    // One shape, each sprite a place of its own, as a frame's sprites are kept.
    const Region shape = Region::fromRects(sprite);
    // Kept from frame to frame, so leftovers of an earlier, larger frame would show if unionRects
    // did not replace them.
    std::vector<Rect> rects;
    for (int frame = 0; frame < 3000; ++frame) {
        std::vector<PlacedRegion> regions(static_cast<std::size_t>(random.between(0, 8)));
        Region expected;
        for (PlacedRegion& placed : regions) {
            // Rows are even numbers from 0 to 800 and the sprite is 14 rows high, so one can start
            // exactly where another ends: a sprite at row 20 fills rows 20-33, and one at row 34
            // touches it.
            placed = {shape, Point{random.between(0, 400), random.between(0, 400) * 2}};
            expected |= shape.translated(placed.at);
        }
        // This has to come before unionOfRegions, which empties the list; unionRects leaves the
        // placed regions as they are.
        platform::unionRects(regions, rects);
        ASSERT_EQ(Region::fromBands(rects), expected) << "frame " << frame;
        ASSERT_TRUE(isCanonical(Region::fromBands(rects))) << "frame " << frame;
        ASSERT_EQ(platform::unionOfRegions(regions), expected) << "frame " << frame;
        EXPECT_TRUE(regions.empty());
    }
}

TEST(UnionOfRegions, KeepsTheBandsOfRegionsThatTouchOrLieApart)
{
    struct Case {
        const char* what;
        std::vector<Rect> rects; // one region each
    } cases[] = {
        {"nothing", {}},
        {"one empty region", {Rect()}},
        {"empty ones beside one", {Rect(), {3, 3, 4, 4}, Rect()}},
        {"apart, listed bottom first", {{0, 20, 5, 5}, {0, 0, 5, 5}}},
        {"one row between them", {{0, 0, 5, 5}, {0, 6, 5, 5}}},
        {"the next row, same columns: one rectangle", {{0, 0, 5, 5}, {0, 5, 5, 5}}},
        {"the next row, other columns", {{0, 0, 5, 5}, {7, 5, 5, 5}}},
        {"side by side, touching", {{0, 0, 5, 5}, {5, 0, 5, 5}}},
        {"one inside the other", {{0, 0, 10, 10}, {2, 2, 3, 3}}},
        {"a chain down the screen", {{0, 0, 4, 4}, {2, 3, 4, 4}, {30, 6, 4, 4}, {0, 40, 4, 4}}},
    };
    // In the chain, the first two squares share row 3 and the second and third share row 6, though
    // the third is far to the right. The first and third share no row, so a grouping by rows must
    // be carried on through the second. The fourth, at row 40, stands alone.
    for (const Case& c : cases) {
        std::vector<Region> regions;
        // Each case is given in two forms: regions already in their places, and regions at the
        // origin with the place kept beside them. Both must end in the same union.
        std::vector<PlacedRegion> placed;
        for (const Rect& r : c.rects) {
            regions.emplace_back(r);
            placed.push_back({Region(Rect{0, 0, r.width, r.height}), r.topLeft()});
        }
        const Region expected = Region::fromRects(c.rects);
        std::vector<Rect> rects{{1, 2, 3, 4}}; // what was there before goes
        platform::unionRects(placed, rects);
        EXPECT_EQ(Region::fromBands(rects), expected) << c.what;
        const Region got = platform::unionOfRegions(regions);
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(got.boundingRect(), expected.boundingRect()) << c.what;
        EXPECT_EQ(platform::unionOfRegions(placed), expected) << c.what;
        EXPECT_TRUE(isCanonical(got)) << c.what;
    }
}

TEST(UnionOfRegions, OfOneRegionIsThatRegionMovedSharingItsRectanglesWhenNotMoved)
{
    const std::vector<Rect> lShape{{0, 0, 2, 4}, {0, 2, 5, 2}};
    const Region shape = Region::fromRects(lShape);
    // Empty regions count for nothing, so one region is left here and can be returned without
    // making new rectangles. shape keeps its own hold on them, so the addresses can still be
    // compared after the list is emptied.
    std::vector<Region> regions{Region(), shape, Region()};
    const Region got = platform::unionOfRegions(regions);
    EXPECT_EQ(got, shape);
    EXPECT_EQ(got.rects().data(), shape.rects().data());

    // With an offset the result can't share, since its rectangles have other coordinates: the L's
    // first one, {0,0,2,2}, becomes {7,-3,2,2}.
    std::vector<PlacedRegion> placed{{shape, {7, -3}}};
    EXPECT_EQ(platform::unionOfRegions(placed), shape.translated(7, -3));
    EXPECT_EQ(shape, Region::fromRects(lShape)); // the shape it was made from is as it was
}

} // namespace
} // namespace kv::test
