// The seal's geometry: proper crossings of two strokes, the three-pixel band of one stroke, the
// star's centre and offsets, the frames of the shrinking star, and the points per seal.

#include "game/seal_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace kv::game {
// Readable failures: points print as (x, y).
void PrintTo(const PointAPI& p, std::ostream* os)
{
    *os << '(' << p.x << ", " << p.y << ')';
}
} // namespace kv::game

namespace {

using kv::game::computeSealCenter;
using kv::game::PointAPI;
using kv::game::scaledCorner;
using kv::game::SealClicks;
using kv::game::SegmentsCross;
using kv::game::StrokeCrossesAsTheStarNeeds;
using kv::game::strokeQuad;

// A star around (400, 290) clicked in one line: every second corner of a regular pentagon.
constexpr std::array<PointAPI, 5> kStar = {PointAPI{400, 200}, PointAPI{459, 381},
                                           PointAPI{305, 269}, PointAPI{495, 269},
                                           PointAPI{341, 381}};

// Strict means that the ends of each segment lie on opposite sides of the other segment's line,
// none of them on it. A touching end, collinear segments and a segment of no length all put an end
// on the line, so none of them counts, and neither the direction nor the order of the segments
// matters.
TEST(SegmentsCross, OnlyAStrictCrossingOfTheTwoSegmentsCounts)
{
    struct Case {
        const char* name;
        PointAPI p, q, r, s;
        bool crosses;
    };
    // Two pairs probe the limits. The short stroke near (32767, 32767) lies on x + y = 65533 and
    // crosses, because the diagonal ends at 65534; on 65535 it is one too far. In the near miss,
    // the cross products of the diagonal with the other segment's ends are 65534 * 65534 =
    // 4294705156 and 65534 * 2 = 131068, both positive, so both ends are on one side. Wrapped to
    // 32 bits the first becomes -262140, and the signs would differ.
    const Case cases[] = {
        {"an X", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
        {"an X given end to start", {10, 10}, {0, 0}, {10, 0}, {0, 10}, true},
        {"an X with the segments swapped", {0, 10}, {10, 0}, {0, 0}, {10, 10}, true},
        {"a plus sign", {0, 5}, {10, 5}, {5, 0}, {5, 10}, true},
        {"a shared end point", {0, 0}, {10, 0}, {10, 0}, {20, 5}, false},
        {"the other's end on the first segment", {0, 0}, {10, 0}, {5, 0}, {5, 10}, false},
        {"the first's end on the other segment", {5, 0}, {5, 10}, {0, 0}, {10, 0}, false},
        {"the other passes exactly through an end point", {5, 5}, {10, 0}, {0, 0}, {10, 10}, false},
        {"an end on the other's line beyond its end", {0, 0}, {10, 0}, {15, 0}, {12, 5}, false},
        {"lines that cross beyond one segment's end", {0, 0}, {4, 4}, {0, 10}, {10, 0}, false},
        {"collinear and overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, false},
        {"collinear, one inside the other", {0, 0}, {10, 10}, {2, 2}, {8, 8}, false},
        {"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, false},
        {"a zero-length first segment on the other", {5, 5}, {5, 5}, {0, 0}, {10, 10}, false},
        {"a zero-length first segment off the other", {5, 0}, {5, 0}, {0, 10}, {10, 0}, false},
        {"a zero-length second segment", {0, 0}, {10, 10}, {5, 5}, {5, 5}, false},
        {"a pixel-long stroke straddling the far end of a long diagonal",
         {0, 0},
         {32767, 32767},
         {32767, 32766},
         {32766, 32767},
         true},
        {"a pixel-long stroke just beyond the far end of a long diagonal",
         {0, 0},
         {32767, 32767},
         {32768, 32767},
         {32767, 32768},
         false},
        {"an X spanning coordinates of -32767 to 32767",
         {-32767, -32767},
         {32767, 32767},
         {-32767, 32767},
         {32767, -32767},
         true},
        // With differences near 2^16 the sums leave 32 bits; wrapped, this would cross.
        {"a near miss with differences near 2^16",
         {-32767, -32767},
         {32767, 32767},
         {-32767, 32767},
         {-1, 1},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SegmentsCross(c.p, c.q, c.r, c.s), c.crosses);
    }
}

TEST(SegmentsCross, AStarClickedInOneLinePassesEveryTestAndAPentagonFailsTheFirst)
{
    const auto& P = kStar;
    // The tests of the third to sixth clicks; the sixth tests the segment back to the start.
    EXPECT_TRUE(SegmentsCross(P[2], P[3], P[0], P[1]));
    // The fourth stroke starts at the corner where the third ends, and a shared end point is no
    // strict crossing, so only the first and second strokes are left to cross.
    EXPECT_TRUE(SegmentsCross(P[3], P[4], P[0], P[1]));
    EXPECT_TRUE(SegmentsCross(P[3], P[4], P[1], P[2]));
    // The fifth stroke shares P[4] with the fourth and P[0] with the first, which leaves the
    // second and the third.
    EXPECT_TRUE(SegmentsCross(P[4], P[0], P[1], P[2]));
    EXPECT_TRUE(SegmentsCross(P[4], P[0], P[2], P[3]));

    // The same corners taken round the pentagon never cross.
    const std::array<PointAPI, 5> pentagon = {P[0], P[3], P[1], P[4], P[2]};
    // This tests the bottom edge, at y = 381, against the edge from (400, 200) to (495, 269), so
    // the pentagon is already turned down at its third stroke.
    EXPECT_FALSE(SegmentsCross(pentagon[2], pentagon[3], pentagon[0], pentagon[1]));
}

// Clicks to the corners of kStar, with one corner moved; the sixth is the click that closes.
SealClicks starClicks(std::size_t moved = 99, PointAPI to = {})
{
    SealClicks c{};
    for (std::size_t i = 0; i < 5; ++i)
        c[i] = kStar[i];
    c[5] = {kStar[0].x + 2, kStar[0].y + 1}; // near the start, as a player closes it
    // The default of 99 lies past the last click, so nothing moves. This comes after the closing
    // click is set, because a caller may move that one too, by passing 5.
    if (moved < c.size())
        c[moved] = to;
    return c;
}

TEST(StrokeCrossings, EachStrokeMustCrossTheEarlierOnesAStarNeeds)
{
    const SealClicks star = starClicks();
    // Stroke n runs from click n - 1 to click n. Strokes 1 and 2 are in the loop as well: the
    // first has no earlier stroke and the second only one that it shares a corner with, so neither
    // can be asked to cross anything.
    for (std::int32_t n = 1; n <= 5; ++n)
        EXPECT_TRUE(StrokeCrossesAsTheStarNeeds(star, n)) << "stroke to corner " << n;
    // Clicks of the start and of the firing are no strokes.
    EXPECT_FALSE(StrokeCrossesAsTheStarNeeds(star, 0));
    EXPECT_FALSE(StrokeCrossesAsTheStarNeeds(star, 6));

    struct Case {
        const char* name;
        std::size_t corner;
        PointAPI at;
        bool accepted;
    };
    // Some of these are decided by a pixel. The fourth stroke from (495, 269) to (250, 270) falls
    // by one pixel over its whole length, enough to cross the second stroke just beside that
    // stroke's end at (305, 269). The fifth stroke to (310, 270) crosses the second but stops one
    // pixel below the third, which lies at y = 269. The rejected fifth strokes would all pass if
    // the start at (400, 200) were put in place of the closing click.
    const Case cases[] = {
        {"third stroke short of the first", 3, {350, 250}, false},
        {"fourth stroke crossing the first only", 4, {250, 180}, false},
        {"fourth stroke crossing the first and the second", 4, {250, 270}, true},
        {"fifth stroke crossing the second only", 5, {310, 270}, false},
        {"fifth stroke crossing neither", 5, {250, 180}, false},
        // The closing click is tested where it is, not at the start it stands for.
        {"fifth stroke crossing both, far from the start", 5, {280, 180}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrokeCrossesAsTheStarNeeds(starClicks(c.corner, c.at),
                                              static_cast<std::int32_t>(c.corner)),
                  c.accepted)
            << c.name;
    }
}

TEST(StrokeQuad, SteepStrokesGetABandToTheRightAndFlatOnesABandBelow)
{
    struct Case {
        const char* name;
        PointAPI a, b;
        PointAPI offset;
    };
    constexpr PointAPI kRight{3, 0}, kDown{0, 3};
    // With y growing downwards, a stroke is flat when its slope is at least -1 and below 1, and
    // steep otherwise, so the two diagonals fall on different sides. The last two cases pin the
    // precision: in double, 33554431 / 33554432 stays below 1 and -33554433 / 33554432 stays below
    // -1, and both strokes would get the other band.
    const Case cases[] = {
        {"horizontal", {10, 20}, {50, 20}, kDown},
        {"vertical", {10, 20}, {10, 60}, kRight},
        {"vertical upward", {10, 60}, {10, 20}, kRight},
        {"slope 1, down to the right, is steep", {0, 0}, {10, 10}, kRight},
        {"slope 1 drawn right to left is steep", {10, 10}, {0, 0}, kRight},
        {"slope -1, up to the right, is flat", {0, 10}, {10, 0}, kDown},
        {"slope 0.5 is flat", {0, 0}, {10, 5}, kDown},
        {"slope 0.9 is flat", {0, 0}, {10, 9}, kDown},
        {"slope -2 is steep", {0, 10}, {5, 0}, kRight},
        {"slope -1.1 is steep", {0, 11}, {10, 0}, kRight},
        {"a zero-length stroke counts as vertical", {5, 5}, {5, 5}, kRight},
        // The slope is kept in single precision, where these round to 1 and -1.
        {"a slope of 1 - 2^-25 is 1 in single precision: steep",
         {0, 0},
         {33554432, 33554431},
         kRight},
        {"a slope of -1 - 2^-25 is -1 in single precision: flat",
         {0, 33554433},
         {33554432, 0},
         kDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The corners go round the band: along the stroke, across at its end, and back. For (10,
        // 20) to (50, 20) they are (10, 20), (50, 20), (50, 23), (10, 23). Swapping the last two
        // would make the outline cross itself.
        const std::array<PointAPI, 4> expected = {c.a, c.b,
                                                  PointAPI{c.b.x + c.offset.x, c.b.y + c.offset.y},
                                                  PointAPI{c.a.x + c.offset.x, c.a.y + c.offset.y}};
        EXPECT_EQ(strokeQuad(c.a, c.b), expected);
    }
}

TEST(ComputeSealCenter, TheCentreIsTheMiddleOfTheCornersBoxTruncatedAndOffsetsAreFromIt)
{
    struct Case {
        const char* name;
        std::array<PointAPI, 5> corners;
        std::int32_t screenW, screenH;
        PointAPI centre;
    };
    // For the screen's corners the middle is 639.5, 399.5, cut to 639, 399. In the small-screen
    // case the smallest x and y stay at 100, below every corner, so the centre is (100 + 200) / 2
    // = 150 and (100 + 250) / 2 = 175; the corners' own minimum of 150 would give 175 and 200.
    const Case cases[] = {
        // x 305 to 495; y 200 to 381, whose half span 90.5 truncates to 90.
        {"a star clicked in one line", kStar, 1280, 800, {400, 290}},
        {"corners at the screen's corners",
         {{{0, 0}, {1279, 799}, {0, 799}, {1279, 0}, {640, 400}}},
         1280,
         800,
         {639, 399}},
        {"all corners on one pixel",
         {{{200, 100}, {200, 100}, {200, 100}, {200, 100}, {200, 100}}},
         1280,
         800,
         {200, 100}},
        // The search for the smallest x and y starts from the screen's width and height.
        {"corners beyond a small screen keep its size as their minimum",
         {{{150, 150}, {200, 250}, {170, 200}, {160, 180}, {190, 160}}},
         100,
         100,
         {150, 175}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kv::game::SealCenter centre = computeSealCenter(c.corners, c.screenW, c.screenH);
        EXPECT_EQ((PointAPI{centre.x, centre.y}), c.centre);
        // Offsets count from the truncated centre, so that centre plus offset gives back the
        // clicked corner exactly: 305 - 400 = -95 and 269 - 290 = -21.
        for (std::size_t i = 0; i < c.corners.size(); ++i)
            EXPECT_EQ(centre.offsets[i],
                      (PointAPI{c.corners[i].x - c.centre.x, c.corners[i].y - c.centre.y}))
                << "corner " << i;
    }
}

TEST(ShrinkFrames, ScalesFallByOneMoreEachFrameFrom100AndStopBeforeGoingBelowZero)
{
    std::vector<int> scales;
    int step = 0, scale = 100;
    for (int pass = 0; pass < 100; ++pass) {
        // The step grows before it is subtracted, so the first scale is 99 and the full size is
        // not among the frames. After n passes the scale is 100 - n(n + 1) / 2: 9 after 13 passes,
        // -5 after 14.
        step = step + 1;
        scale = scale - step;
        // Leaving before the scale is stored keeps -5 out of the list.
        if (scale < 0)
            break;
        scales.push_back(scale);
    }
    EXPECT_EQ(scale, -5);
    EXPECT_EQ(scales, (std::vector<int>{99, 97, 94, 90, 85, 79, 72, 64, 55, 45, 34, 22, 9}));
    // Ties the constant table to the rule worked out above, so that neither can change alone.
    EXPECT_EQ(scales,
              std::vector<int>(kv::game::kShrinkScales.begin(), kv::game::kShrinkScales.end()));
}

TEST(ScaledCorner, TheScaledOffsetPlusTheCentreIsRoundedHalfToEvenAfterTheAddition)
{
    struct Case {
        const char* name;
        PointAPI offset;
        std::int32_t scale;
        PointAPI centre;
        PointAPI corner;
    };
    // The value rounded is centre + offset * scale / 100, and a half goes to the even neighbour.
    // With offset 5, scale 50 and centre 1 that is 3.5, so 4; rounding 2.5 first would give 2 + 1
    // = 3. In the star's first frame 400 + 94.05 gives 494 and 290 - 20.79 gives 269.
    const Case cases[] = {
        {"2.5 rounds to 2", {5, 5}, 50, {0, 0}, {2, 2}},
        {"3.5 rounds to 4, so the centre is added first", {5, 5}, 50, {1, 1}, {4, 4}},
        {"-2.5 rounds to -2", {-5, -5}, 50, {0, 0}, {-2, -2}},
        {"-3.5 rounds to -4", {-7, -7}, 50, {0, 0}, {-4, -4}},
        {"8.5 rounds to 8", {-3, -3}, 50, {10, 10}, {8, 8}},
        {"0.5 rounds to 0 and 1.5 to 2", {1, 3}, 50, {0, 0}, {0, 2}},
        {"the full-size frame is the corner itself", {-95, -21}, 100, {400, 290}, {305, 269}},
        {"the first frame of the star", {95, -21}, 99, {400, 290}, {494, 269}},
        {"the last frame of the star", {59, 91}, 9, {400, 290}, {405, 298}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scaledCorner(c.offset, c.scale, c.centre.x, c.centre.y), c.corner);
    }
}

TEST(ShrinkFrames, EveryFrameOfAStarLiesInsideThePreviousOneAroundTheSameCentre)
{
    const kv::game::SealCenter centre = computeSealCenter(kStar, 1280, 800);
    // Starting from the clicked corners makes the first pass compare the 99 % frame with the
    // full-size star.
    std::array<PointAPI, 5> previous = kStar;
    for (const int scale : kv::game::kShrinkScales) {
        SCOPED_TRACE(scale);
        for (std::size_t j = 0; j < 5; ++j) {
            const PointAPI corner = scaledCorner(centre.offsets[j], scale, centre.x, centre.y);
            // Equality has to be allowed: the top corner is straight above the centre, so its x
            // distance is 0 in every frame, and rounding can leave a small offset unchanged from
            // one scale to the next.
            EXPECT_LE(std::abs(corner.x - centre.x), std::abs(previous[j].x - centre.x));
            EXPECT_LE(std::abs(corner.y - centre.y), std::abs(previous[j].y - centre.y));
            previous[j] = corner;
        }
    }
    for (const PointAPI& last : previous) {
        // By now these are the corners at scale 9. The star's largest offset is 95, and 95 * 0.09
        // = 8.55 rounds to 9, so nothing may lie farther out.
        EXPECT_LE(std::abs(last.x - centre.x), 9);
        EXPECT_LE(std::abs(last.y - centre.y), 9);
    }
}

TEST(SealGain, ASealScoresTenTimesTheSquareOfTheMonstersItCaught)
{
    // Indexed by the number caught, 0 to 7, so the loop's limit and this list must grow together.
    // Seven caught give 10 * 7 * 7 = 490.
    const std::int32_t points[] = {0, 10, 40, 90, 160, 250, 360, 490};
    for (std::int32_t caught = 0; caught <= 7; ++caught)
        EXPECT_EQ(kv::game::sealGain(caught), points[caught]) << caught << " caught";
}

} // namespace
