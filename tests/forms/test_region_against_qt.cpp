// The platform's own regions and pictures against Qt's, which the game and its end-to-end tests
// compare window shapes with: polygons scan-converted under both rules, set operations on
// random rectangles, the frame's union of sprites and the kinds of intersections give exactly
// QRegion's rectangles; the game's XPM pictures read pixel for pixel as QImage reads them.
//
// Every random case comes from a fixed seed, and a failure prints the case.
#include "kurovane_assets.h"
#include "platform/picture.h"
#include "platform/region.h"
#include "support/qt_region_union.h"
#include "unit/polygon_fixtures.h"
#include "unit/region_testing.h"
#include "xpm_pictures.h"

#include <QImage>
#include <QPolygon>
#include <QRegion>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kv::test {
namespace {

using kv::test::PlacedQRegion;
using platform::PlacedRegion;
using platform::Point;
using platform::PolyFillMode;
using platform::Rect;
using platform::Region;

// The four numbers carry over one to one, a rectangle of zero width or height included, so a
// comparison after conversion sees what the region really holds.
QRect toQt(const Rect& r)
{
    return QRect(r.x, r.y, r.width, r.height);
}
Rect fromQt(const QRect& r)
{
    // Width and height are read rather than right() and bottom(), which in QRect name the last
    // pixel inside: a QRect at x 2 with width 4 has right() 5, not 6.
    return Rect(r.x(), r.y(), r.width(), r.height());
}

// Two rectangles come out as "2 rects: (0,0 3x2) (5,0 2x2)": position first, then size.
std::string rectsText(const std::vector<Rect>& rects)
{
    std::ostringstream out;
    out << rects.size() << " rects:";
    for (const Rect& r : rects)
        out << " (" << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height << ')';
    return out.str();
}
// Keeps the order in which QRegion walks its rectangles, so comparing two such lists checks order
// and cut as well as coverage.
std::vector<Rect> rectsOf(const QRegion& region)
{
    std::vector<Rect> rects;
    for (const QRect& r : region)
        rects.push_back(fromQt(r));
    return rects;
}
std::vector<Rect> rectsOf(const Region& region)
{
    return {region.rects().begin(), region.rects().end()};
}

// The very rectangles, and the same bounds and count.
testing::AssertionResult sameAsQt(const Region& ours, const QRegion& qt)
{
    // Two lists may cover the same pixels and still differ here, for instance one 4x2 rectangle
    // against two of 4x1. Callers that can accept another cut go through samePixelsAsQt instead.
    const std::vector<Rect> a = rectsOf(ours), b = rectsOf(qt);
    if (a != b) {
        if (a.size() + b.size() <= 24)
            return testing::AssertionFailure()
                   << "\n  ours " << rectsText(a) << "\n  Qt's " << rectsText(b);
        // Long lists: the rectangles around the first that differs.
        std::size_t i = 0;
        // When one list is the beginning of the other, the loop stops at the shorter one's end,
        // and i is then the index of the first surplus rectangle.
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        // The indices are unsigned, so i - 4 for an i below 4 would wrap round to a huge number.
        // With i = 10 the excerpt holds rectangles 6 to 14, with i = 2 it holds 0 to 6.
        const std::size_t from = i < 4 ? 0 : i - 4;
        auto around = [&](const std::vector<Rect>& v) {
            const auto first = v.begin() + std::ptrdiff_t(std::min(from, v.size()));
            // The end is clamped for each list by itself, because i may lie within five of the end
            // of one list and far from the end of the other.
            const auto last = v.begin() + std::ptrdiff_t(std::min(i + 5, v.size()));
            return rectsText(std::vector<Rect>(first, last));
        };
        return testing::AssertionFailure()
               << "\n  ours " << a.size() << " rects, Qt's " << b.size() << "; from rect " << from
               << ":\n  ours " << around(a) << "\n  Qt's " << around(b);
    }
    // Reached only with equal lists. It checks what the two regions report as count and bounds,
    // which could disagree with their rectangles; the bounds of an empty region are not compared.
    if (ours.rectCount() != qt.rectCount() ||
        (!ours.isEmpty() && toQt(ours.boundingRect()) != qt.boundingRect()))
        return testing::AssertionFailure() << "bounds or count differ";
    return testing::AssertionSuccess();
}

// Takes Qt's rectangles through fromBands, not fromRects as samePixelsAsQt does. qtIsCanonical
// needs Qt's own cut to survive this step: joining bands here would make its answer true for any
// region.
Region regionOf(const QRegion& qt)
{
    const std::vector<Rect> rects = rectsOf(qt);
    return Region::fromBands(rects);
}

// Qt's rectangles are in canonical bands. They are not always: QRegion's intersection with a
// region of one rectangle cuts each rectangle to it and joins no bands that come out the same,
// and its scan conversion of a polygon, when the crossings it collects fill its buffers of 200
// points exactly, ends a row at each buffer's end, so that a row comes out in two pieces.
bool qtIsCanonical(const QRegion& qt)
{
    // The assertion result turns into a plain bool and its message is dropped, since a "no" here
    // only selects the weaker comparison and is no failure.
    return isCanonical(regionOf(qt));
}

// The same pixels as Qt's, whatever Qt's bands.
testing::AssertionResult samePixelsAsQt(const Region& ours, const QRegion& qt)
{
    const std::vector<Rect> rects = rectsOf(qt);
    // fromRects builds our own form of Qt's pixels, so the comparison below no longer depends on
    // where Qt split its bands.
    const Region pixels = Region::fromRects(rects);
    if (ours == pixels)
        return testing::AssertionSuccess();
    // The message of the exact comparison is appended to show where the rectangle lists part.
    return testing::AssertionFailure() << "pixels differ" << sameAsQt(ours, qt).message();
}

// Prints the points as nested braces, such as "2 points: {{0, 0}, {3, 0}, }". The part after the
// colon can be pasted into a std::vector<Point> initialiser to replay a case, as C++ accepts the
// trailing comma.
std::string pointsText(const std::vector<Point>& points)
{
    std::ostringstream out;
    out << points.size() << " points: {";
    for (const Point& p : points)
        out << '{' << p.x << ", " << p.y << "}, ";
    out << '}';
    return out.str();
}

// Hands Qt the same points in the same order and with the same fill rule, so a difference in the
// result comes from the scan conversion alone.
QRegion qtPolygon(const std::vector<Point>& points, PolyFillMode mode)
{
    std::vector<QPoint> q;
    for (const Point& p : points)
        q.emplace_back(p.x, p.y);
    return kv::test::createPolygonQRegion(q, mode);
}

// ---- Polygons -------------------------------------------------------------------------------

TEST(RegionAgainstQt, HandDrawnPolygonsAreQtsToo)
{
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names all the
    // fixtures and rules that differ.
    for (const PolygonFixture& f : polygonFixtures())
        for (PolyFillMode mode : {platform::ALTERNATE, platform::WINDING})
            EXPECT_TRUE(sameAsQt(Region::polygon(f.points, mode), qtPolygon(f.points, mode)))
                << f.name << " mode " << mode;
}

TEST(RegionAgainstQt, PolygonsOfAHundredThousandRowsAndMoreAreQts)
{
    // The heights lie on both sides of a limit of 100000 rows: from y 0 to 100000 is 100000 rows,
    // from -1 it is 100001. The fifth list ends on its own first point, the sixth misses it by one
    // row, and the last has an extra point halfway along an upright side.
    const std::vector<std::vector<Point>> tall = {
        {{0, 0}, {3, 0}, {3, 100000}, {0, 100000}},
        {{0, -1}, {3, -1}, {3, 100000}, {0, 100000}},
        {{0, 0}, {5, 50000}, {0, 100000}},
        {{0, 0}, {5, 50000}, {0, 100001}},
        {{0, -1}, {0, 100000}, {3, 100000}, {3, -1}, {0, -1}},
        {{0, -1}, {0, 100000}, {3, 100000}, {3, -1}, {0, -2}},
        {{0, -1}, {3, -1}, {3, 100000}, {0, 100000}, {0, 50000}},
    };
    for (const auto& points : tall)
        for (PolyFillMode mode : {platform::ALTERNATE, platform::WINDING})
            EXPECT_TRUE(sameAsQt(Region::polygon(points, mode), qtPolygon(points, mode)))
                << pointsText(points) << " mode " << mode;
}

// Polygons of every sort the game and a window system's caller might draw: points anywhere
// (self-crossing), level and upright edges, points on the line between their neighbours,
// repeated points, stars, long zigzags with many crossings a row; a few hundred pixels across,
// on both sides of the origin.
class RandomPolygons {
public:
    // One engine feeds all the draws, so adding, removing or reordering a draw changes the
    // polygons that follow it. The thresholds at the end of the random polygon test depend on that
    // mix.
    explicit RandomPolygons(unsigned seed) : random_(seed) {}
    // Both ends are included, and a must not exceed b, as uniform_int_distribution requires. The
    // standard leaves its algorithm to the library, so a failure is best carried to another
    // platform by its printed points rather than its round number.
    int between(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random_); }

    // The six outcomes are equally likely, and two of them lead to scattered, so about a third of
    // the polygons are scattered points.
    std::vector<Point> next()
    {
        switch (between(0, 5)) {
        case 0:
            // low is at least -150 and low + span at most 400, so these polygons can lie on either
            // side of the origin or across it.
            return scattered(between(3, 12), between(-150, 0), between(1, 400));
        case 1:
            return axisAligned();
        case 2:
            return withCollinearPoints();
        case 3:
            return star();
        case 4:
            return zigzag();
        default:
            // Coordinates stay within -10 to 24, so corners often share a row or a column, and
            // edges meet at or near the same pixel.
            return scattered(between(3, 8), between(-10, 0), between(1, 24)); // small, dense
        }
    }

private:
    std::vector<Point> scattered(int count, int low, int span)
    {
        std::vector<Point> points(static_cast<std::size_t>(count));
        for (Point& p : points)
            p = {low + between(0, span), low + between(0, span)};
        // In one case of four the first point is put in a second time, at an index from 0 to count
        // - 1. At 0 or 1 the two copies are neighbours; further on, the outline passes through its
        // first corner again. insert must cope with a reference into its own vector, so passing
        // points[0] is allowed.
        if (between(0, 3) == 0) // a repeated point
            points.insert(points.begin() + between(0, count - 1), points[0]);
        return points;
    }
    // Moves alternate between y (even i) and x (odd i): from (0, 0), moves of 50, 30 and -30 give
    // (0, 50), (30, 50) and (30, 20). A move of 0 repeats the point.
    std::vector<Point> axisAligned()
    {
        std::vector<Point> points{{between(-200, 200), between(-200, 200)}};
        const int n = between(2, 8);
        for (int i = 0; i < n; ++i) {
            Point p = points.back();
            (i % 2 ? p.x : p.y) += between(-120, 120);
            points.push_back(p);
        }
        // The added corner has the first point's x and the last point's y, so the outline closes
        // without a slant: after (0, 0) ... (30, 20) it is (0, 20). Without it the closing edge
        // runs straight from (30, 20) to (0, 0).
        if (between(0, 1)) // mostly level and upright, one slanted edge back
            points.push_back({points.front().x, points.back().y});
        return points;
    }
    std::vector<Point> withCollinearPoints()
    {
        std::vector<Point> corners = scattered(between(3, 7), -120, 300);
        std::vector<Point> points;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            // The modulo pairs the last corner with the first, so the closing edge gets extra
            // points too.
            const Point a = corners[i], b = corners[(i + 1) % corners.size()];
            points.push_back(a);
            // Points exactly on the edge, where whole numbers allow them.
            const int k = between(1, 4);
            // Integer division drops remainders. From (0, 0) to (9, 6) with k = 3 the step is (3,
            // 2) and the points lie on the edge; to (10, 7) the step is the same, and they lie
            // slightly beside it. With k = 1 the loop adds nothing.
            const Point d{(b.x - a.x) / k, (b.y - a.y) / k};
            for (int j = 1; j < k; ++j)
                points.push_back({a.x + d.x * j, a.y + d.y * j});
            // Half a step from a, added after the points further along: with the step (3, 2) the
            // outline goes from (6, 4) back to (1, 1) before it heads for b. With k = 1 it is
            // simply a point about halfway.
            if (between(0, 4) == 0) // and one going back along it
                points.push_back(a + Point{d.x / 2, d.y / 2});
        }
        return points;
    }
    std::vector<Point> star()
    {
        const int tips = between(5, 11);
        // At least five tips are needed for this range: (5 - 1) / 2 is 2, which leaves only skip
        // 2, whereas four tips would give an upper end of 1, below the lower one. Eleven tips
        // allow 2 to 5.
        const int skip = between(2, (tips - 1) / 2);
        const double radius = between(10, 200);
        const Point centre{between(-100, 100), between(-100, 100)};
        std::vector<Point> points;
        for (int i = 0; i < tips; ++i) {
            // With 5 tips and skip 2 the circle is visited in the order 0, 2, 4, 1, 3, which makes
            // the lines cross. The offset of up to 0.9 radians is drawn anew for each tip, so the
            // stars are irregular.
            const double angle =
                6.283185307179586 * ((i * skip) % tips) / tips + 0.1 * between(0, 9);
            // y grows downwards, so subtracting the cosine puts angle 0 at the top.
            points.push_back({centre.x + int(radius * std::sin(angle)),
                              centre.y - int(radius * std::cos(angle))});
        }
        return points;
    }
    std::vector<Point> zigzag()
    {
        // Teeth up and down across a few hundred rows: a row crosses many edges, and the points
        // X11's scan conversion collects run past its buffers' blocks.
        std::vector<Point> points;
        const int teeth = between(20, 60);
        const int height = between(50, 300);
        // The spacing is drawn again for each tooth and multiplied by i, so x does not rise
        // steadily: tooth 30 may stand anywhere from -60 to 90. Edges therefore cross one another
        // as well as the rows.
        for (int i = 0; i < teeth; ++i)
            points.push_back({-150 + i * between(3, 8), (i % 2 ? height : 0) + between(-10, 10)});
        // The last two points lead the outline back round the teeth: y -40 is above the highest
        // tooth, which reaches -10, and x -160 is left of the first, at -150.
        points.push_back({points.back().x + 5, -40});
        points.push_back({-160, height / 2});
        return points;
    }

    std::mt19937 random_;
};

TEST(RegionAgainstQt, RandomPolygonsGiveQtsRectanglesUnderBothRules)
{
    RandomPolygons random(20240611);
    // Tallies over 12000 results, 6000 polygons under two rules. They are checked after the loop,
    // so that a generator turning out trivial shapes cannot pass unnoticed.
    int nonEmpty = 0, rectangles = 0, qtNotCanonical = 0;
    for (int round = 0; round < 6000; ++round) {
        const std::vector<Point> points = random.next();
        for (PolyFillMode mode : {platform::ALTERNATE, platform::WINDING}) {
            const Region ours = Region::polygon(points, mode);
            const QRegion qt = qtPolygon(points, mode);
            // A lambda, because GoogleTest evaluates the streamed text only when an assertion
            // fails; the points are not formatted for the cases that pass.
            const auto context = [&] {
                return "round " + std::to_string(round) + " mode " +
                       (mode == platform::WINDING ? "WINDING" : "ALTERNATE") + '\n' +
                       pointsText(points);
            };
            // Our result must be canonical whatever Qt's looks like; only the demand to match Qt's
            // rectangles is relaxed below.
            ASSERT_TRUE(isCanonical(ours)) << context();
            if (qtIsCanonical(qt)) {
                ASSERT_TRUE(sameAsQt(ours, qt)) << context();
            } else {
                ASSERT_TRUE(samePixelsAsQt(ours, qt)) << context();
                ++qtNotCanonical;
            }
            nonEmpty += !ours.isEmpty();
            rectangles += ours.rectCount();
        }
    }
    // The cases were not all trivial, and Qt's bands are canonical but for a few.
    EXPECT_GT(nonEmpty, 10000);
    // If a change to RandomPolygons brings this below the limit, the polygons have become simpler
    // and the test proves less, even with all comparisons passing.
    EXPECT_GT(rectangles, 1000000);
    // Limits how often the weaker pixel comparison may stand in for the exact one: fewer than 100
    // of 12000 results.
    EXPECT_LT(qtNotCanonical, 100);
    std::cout << "[          ] " << nonEmpty << " non-empty polygon regions, " << rectangles
              << " rectangles in all; " << qtNotCanonical
              << " of Qt's not in canonical bands (the same pixels)\n";
}

// ---- Set operations -------------------------------------------------------------------------

struct RandomRects {
    // Having no constructor, the struct is an aggregate, and the test seeds it by putting the
    // engine in braces.
    std::mt19937 random;
    int between(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); }
    // The list may be empty, and sides start at 0, so rectangles without area are among the input
    // and must add nothing to a region. The braces fix the order of the draws as x, y, width,
    // height.
    std::vector<Rect> rects(int low, int span, int most, int side)
    {
        std::vector<Rect> out(static_cast<std::size_t>(between(0, most)));
        for (Rect& r : out)
            r = {low + between(0, span), low + between(0, span), between(0, side),
                 between(0, side)};
        return out;
    }
};

// QRegion does the joining itself, one rectangle at a time, so the expected value owes nothing to
// Region::fromRects.
QRegion qtUnionOneByOne(const std::vector<Rect>& rects)
{
    QRegion r;
    for (const Rect& rect : rects)
        r += toQt(rect);
    return r;
}

// Ours has Qt's very rectangles when Qt's are in canonical bands, and Qt's pixels always;
// counts the cases where Qt's were not canonical.
class QtAgreement {
public:
    testing::AssertionResult operator()(const char* what, const Region& ours, const QRegion& qt)
    {
        // A result of ours that is not canonical fails at once and is not counted, whatever Qt's
        // result is.
        if (testing::AssertionResult canonical = isCanonical(ours); !canonical)
            return canonical << " (" << what << ')';
        // The first use of a label creates a count of zeros. Calls with the same label share one:
        // both directions of subtraction land in "subtraction".
        Count& c = counts_[what];
        ++c.all;
        if (qtIsCanonical(qt))
            return sameAsQt(ours, qt) << " (" << what << ')';
        ++c.qtNotCanonical;
        return samePixelsAsQt(ours, qt) << " (" << what << ')';
    }
    // No limit is asserted on these counts, unlike in the polygon test; the printed line is the
    // only sign that exact comparisons have become rarer.
    void print() const
    {
        std::cout << "[          ] Qt's results not in canonical bands (ours: the same pixels):";
        for (const auto& [what, c] : counts_)
            std::cout << ' ' << what << ' ' << c.qtNotCanonical << " of " << c.all << ';';
        std::cout << '\n';
    }

private:
    struct Count {
        int all = 0, qtNotCanonical = 0;
    };
    std::map<std::string, Count> counts_;
};

TEST(RegionAgainstQt, RandomRectanglesAndTheirSetOperationsGiveQtsRectangles)
{
    RandomRects random{std::mt19937(777001)};
    QtAgreement agrees;
    for (int round = 0; round < 20000; ++round) {
        // Small squares for many overlaps and touches, larger ones for many bands.
        const bool small = round % 2 == 0;
        // Small rounds place up to 6 rectangles with sides up to 8 at -5 to 15; large ones place
        // up to 20 with sides up to 80 at -100 to 200.
        const int low = small ? -5 : -100, span = small ? 20 : 300;
        const int most = small ? 6 : 20, side = small ? 8 : 80;
        const std::vector<Rect> ra = random.rects(low, span, most, side);
        const std::vector<Rect> rb = random.rects(low, span, most, side);
        const Region a = Region::fromRects(ra), b = Region::fromRects(rb);
        const QRegion qa = qtUnionOneByOne(ra), qb = qtUnionOneByOne(rb);
        const auto context = [&] {
            return "round " + std::to_string(round) + "\n  a from " + rectsText(ra) +
                   "\n  b from " + rectsText(rb);
        };
        ASSERT_TRUE(agrees("rectangles joined", a, qa)) << context();
        ASSERT_TRUE(agrees("rectangles joined", b, qb)) << context();
        ASSERT_TRUE(agrees("union", a | b, qa | qb)) << context();
        ASSERT_TRUE(agrees("intersection", a & b, qa & qb)) << context();
        ASSERT_TRUE(agrees("subtraction", a - b, qa - qb)) << context();
        ASSERT_TRUE(agrees("subtraction", b - a, qb - qa)) << context();
        ASSERT_TRUE(agrees("xor", a ^ b, qa ^ qb)) << context();
        // The same shift serves the translation check and the intersection kinds below. In small
        // rounds a shift of up to 40 often moves b clear of a, so empty intersections occur as
        // well.
        const Point by{random.between(-40, 40), random.between(-40, 40)};
        ASSERT_TRUE(agrees("translation", a.translated(by), qa.translated(by.x, by.y)))
            << context();

        // The kind of an intersection, as the overlap test asks it of qregionKind today. Where
        // Qt leaves bands unjoined they hold several rectangles, so the kind is the same.
        const QRegion qtMoved = qa & qb.translated(by.x, by.y);
        // The shift applies to b alone. The answer is checked twice, against the intersection
        // built with our own operators and against Qt's, which tells a wrong shortcut from a wrong
        // intersection.
        const platform::RegionKind kind = platform::intersectionKind(a, b, by);
        ASSERT_EQ(kind, (a & b.translated(by)).kind()) << context();
        ASSERT_EQ(kind, kv::test::qregionKind(qtMoved))
            << "by (" << by.x << ',' << by.y << ") " << context();

        ASSERT_EQ(a.intersects(b), qa.intersects(qb)) << context();
        // QRegion's == compares rectangle lists, so two of Qt's regions with equal pixels but
        // different bands would count as unequal. Equal pairs do occur: in small rounds a list is
        // empty one time in seven, hence both about once in 49.
        if (qtIsCanonical(qa) && qtIsCanonical(qb)) {
            ASSERT_EQ(a == b, qa == qb) << context();
            ASSERT_EQ(regionOf(qa), a) << context(); // Qt's region in our type is ours
        }
        for (int k = 0; k < 8; ++k) {
            const Point p{low + random.between(0, span), low + random.between(0, span)};
            ASSERT_EQ(a.contains(p), qa.contains(QPoint(p.x, p.y))) << context();
            // Sides start at 1 here. For an empty rectangle both sides of the Qt comparison for
            // contains would be empty regions, and so equal for any qa.
            const Rect r{low + random.between(0, span), low + random.between(0, span),
                         random.between(1, side), random.between(1, side)};
            ASSERT_EQ(a.intersects(r), qa.intersects(toQt(r))) << context();
            // QRegion::contains(QRect) is true when the rectangle overlaps the region.
            ASSERT_EQ(a.contains(r), (qa & toQt(r)) == QRegion(toQt(r))) << context();
        }
    }
    // Not reached after a failure, since ASSERT_TRUE and ASSERT_EQ return from the test.
    agrees.print();
}

// ---- The frame's union ------------------------------------------------------------------------

TEST(RegionAgainstQt, TheUnionOfAFramesSpritesGivesQtsRectangles)
{
    // The monster's and the cursor's shapes (toolkit/shape_data.cpp), a frame's sprites at
    // random over a small screen so that they often meet.
    const std::vector<Rect> monster{
        Rect::fromEdges(4, 1, 5, 2),   Rect::fromEdges(7, 1, 8, 2),  Rect::fromEdges(2, 2, 8, 3),
        Rect::fromEdges(10, 2, 11, 3), Rect::fromEdges(1, 3, 10, 4), Rect::fromEdges(2, 4, 10, 5),
        Rect::fromEdges(1, 5, 11, 6),  Rect::fromEdges(2, 6, 11, 7), Rect::fromEdges(1, 7, 11, 8),
        Rect::fromEdges(2, 8, 10, 9),  Rect::fromEdges(2, 9, 9, 10), Rect::fromEdges(5, 10, 9, 11)};
    const std::vector<Rect> cursor{Rect::fromEdges(6, 1, 10, 2),   Rect::fromEdges(4, 2, 12, 3),
                                   Rect::fromEdges(3, 3, 13, 4),   Rect::fromEdges(2, 4, 14, 6),
                                   Rect::fromEdges(1, 6, 15, 10),  Rect::fromEdges(2, 10, 14, 12),
                                   Rect::fromEdges(3, 12, 13, 13), Rect::fromEdges(4, 13, 12, 14),
                                   Rect::fromEdges(6, 14, 10, 15)};
    const Region shapes[] = {Region::fromRects(monster), Region::fromRects(cursor)};
    const QRegion qtShapes[] = {qtUnionOneByOne(monster), qtUnionOneByOne(cursor)};
    ASSERT_TRUE(sameAsQt(shapes[0], qtShapes[0]));
    // As many as were listed: no two neighbouring rows span the same columns, so nothing merges.
    // The cursor's 9 below hold for the same reason.
    ASSERT_EQ(shapes[0].rectCount(), 12);
    ASSERT_TRUE(sameAsQt(shapes[1], qtShapes[1]));
    ASSERT_EQ(shapes[1].rectCount(), 9);

    std::mt19937 random(424242);
    // The count may be 0, so frames without sprites are covered. Shapes up to 14 pixels wide on
    // about a hundred positions each way overlap often when ten are placed.
    std::uniform_int_distribution<int> place(-10, 90), count(0, 10), which(0, 1);
    // Both lists live across frames, so a union that left the previous frame's rectangles in one
    // of them would fail at the next comparison, most plainly when an empty frame follows a full
    // one.
    std::vector<Rect> rects;
    std::vector<QRect> qtRects;
    for (int frame = 0; frame < 5000; ++frame) {
        std::vector<PlacedRegion> placed;
        std::vector<PlacedQRegion> qtPlaced;
        std::ostringstream text;
        for (int n = count(random); n > 0; --n) {
            // One index and one place serve both lists, which keeps our sprites and Qt's in step.
            const int w = which(random);
            const Point at{place(random), place(random)};
            placed.push_back({shapes[w], at});
            qtPlaced.push_back({qtShapes[w], QPoint(at.x, at.y)});
            text << (w ? " cursor@" : " monster@") << at.x << ',' << at.y;
        }
        platform::unionRects(placed, rects);
        kv::test::unionQRects(qtPlaced, qtRects);
        std::vector<Rect> fromQtRects;
        for (const QRect& r : qtRects)
            fromQtRects.push_back(fromQt(r));
        ASSERT_EQ(rects, fromQtRects) << "frame " << frame << ':' << text.str();
        // The same frame again through the call that returns a region, so both ways of forming the
        // union are held to Qt's result.
        ASSERT_TRUE(sameAsQt(platform::unionOfRegions(placed), kv::test::unionOfQRegions(qtPlaced)))
            << "frame " << frame << ':' << text.str();
    }
}

TEST(RegionAgainstQt, TheKindsOfTheGamesShapesOverlappingAreQts)
{
    // Every place of one of the game's shapes over another, as the overlap test asks: the
    // monster, the cursor, and the banner's and the marker's one rectangle.
    const std::vector<std::vector<Rect>> shapes = {
        {Rect::fromEdges(4, 1, 5, 2), Rect::fromEdges(7, 1, 8, 2), Rect::fromEdges(2, 2, 8, 3),
         Rect::fromEdges(10, 2, 11, 3), Rect::fromEdges(1, 3, 10, 4), Rect::fromEdges(2, 4, 10, 5),
         Rect::fromEdges(1, 5, 11, 6), Rect::fromEdges(2, 6, 11, 7), Rect::fromEdges(1, 7, 11, 8),
         Rect::fromEdges(2, 8, 10, 9), Rect::fromEdges(2, 9, 9, 10), Rect::fromEdges(5, 10, 9, 11)},
        {Rect::fromEdges(6, 1, 10, 2), Rect::fromEdges(4, 2, 12, 3), Rect::fromEdges(3, 3, 13, 4),
         Rect::fromEdges(2, 4, 14, 6), Rect::fromEdges(1, 6, 15, 10),
         Rect::fromEdges(2, 10, 14, 12), Rect::fromEdges(3, 12, 13, 13),
         Rect::fromEdges(4, 13, 12, 14), Rect::fromEdges(6, 14, 10, 15)},
        {Rect::fromEdges(1, 1, 61, 16)},
        {Rect::fromEdges(1, 1, 10, 16)},
    };
    // The kind's own value is the index, so a RegionKind value of 4 or more would write past the
    // end.
    int kinds[4] = {};
    for (const auto& ra : shapes)
        for (const auto& rb : shapes) {
            const Region a = Region::fromRects(ra), b = Region::fromRects(rb);
            const QRegion qa = qtUnionOneByOne(ra), qb = qtUnionOneByOne(rb);
            // The widest shape runs from 1 to 61 and the tallest from 1 to 16, so shifts of 65 and
            // 20 part any pair. The ranges cover all overlaps and a rim of empty ones: 16 pairs at
            // 41 x 131 places, 85936 in all.
            for (int y = -20; y <= 20; ++y)
                for (int x = -65; x <= 65; ++x) {
                    const QRegion qtCommon = qa & qb.translated(x, y);
                    const platform::RegionKind kind = platform::intersectionKind(a, b, {x, y});
                    ASSERT_EQ(kind, kv::test::qregionKind(qtCommon))
                        << rectsText(ra) << "\n"
                        << rectsText(rb) << "\nat " << x << ',' << y;
                    ASSERT_TRUE(sameAsQt(a & b.translated(x, y), qtCommon))
                        << rectsText(ra) << "\n"
                        << rectsText(rb) << "\nat " << x << ',' << y;
                    ++kinds[kind];
                }
        }
    // Shows that the walk met plenty of single and of complex overlaps, so that agreement on empty
    // ones alone could not pass.
    EXPECT_GT(kinds[platform::SIMPLEREGION], 1000);
    EXPECT_GT(kinds[platform::COMPLEXREGION], 1000);
}

// ---- Pictures -------------------------------------------------------------------------------

TEST(PictureAgainstQt, TheGamesXpmPicturesReadAsQImageReadsThem)
{
    // The two sources of one picture: Qt loads it by path, our reader gets the XPM lines. The span
    // does not own the lines, so they must outlive the case.
    struct Case {
        QString path;
        std::span<const char* const> lines;
    };
    std::vector<Case> cases;
    for (int id = 0; id < 5; ++id)
        cases.push_back({assets::spritePicturePath(id), assets::spriteXpm(id)});
    cases.push_back({assets::panelPicturePath(), assets::panelXpm()});
    cases.push_back({assets::iconPath(), assets::iconXpm()});
    for (const Case& c : cases) {
        // Converting a null image gives a null image, so the check below still catches a picture
        // that failed to load.
        const QImage image = QImage(c.path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << c.path.toStdString();
        const auto picture = platform::Picture::fromXpm(c.lines);
        ASSERT_TRUE(picture) << c.path.toStdString();
        ASSERT_EQ(picture->width(), image.width()) << c.path.toStdString();
        ASSERT_EQ(picture->height(), image.height()) << c.path.toStdString();
        int differing = 0;
        // The count goes up only where pixels differ, as && skips its right side otherwise. The
        // first five are reported with their colours, and the rest appear only in the total, which
        // keeps a wholly wrong picture readable.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (picture->pixel(x, y) != image.pixel(x, y) && differing++ < 5)
                    ADD_FAILURE() << c.path.toStdString() << " (" << x << ',' << y << "): ours "
                                  << std::hex << picture->pixel(x, y) << ", Qt's "
                                  << image.pixel(x, y) << std::dec;
        EXPECT_EQ(differing, 0) << c.path.toStdString();
    }
}

TEST(PictureAgainstQt, XpmTextOfOtherColoursReadsAsQImageReadsIt)
{
    // In the first image, "3 2 4 2" means 3 by 2 pixels, 4 colours and 2 characters per pixel, so
    // "aaabb." reads as aa, ab, b. and two spaces are a key as well. The others bring colour
    // numbers of 3, 4, 6, 8, 9 and 12 digits, a hotspot in the header, several visuals for one key
    // and a key without a c entry.
    const std::vector<std::vector<const char*>> images = {
        {"3 2 4 2", "aa c #FF0000", "ab c None", "b. c #0f0", "   c #000000FFFFFF", "aaabb.",
         "  aaab"},
        {"4 1 4 1", "a c #123456", "b c #abcdef", "c c #ABC", "d c #fedcba987654", "abcd"},
        {"5 1 5 1 0 0", "x c #102030 m white", "y m black c white", "z s background g4 #808080",
         "w c #FFF000800", "v c #FF000080", "xyzwv"},
        {"6 1 6 1", "a c #F00", "b c #0F0F", "c c #123abc456def", "d c #7ff800801",
         "e c #00FF00FF00FF", "f c None", "abcdef"},
    };
    for (const auto& lines : images) {
        // QImage gets a bare pointer and takes the number of lines from the header, so a list
        // needs 1 + colours + rows entries; the first has 1 + 4 + 2 = 7. One that is too short
        // would be read past its end.
        const QImage image = QImage(lines.data()).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << lines[0];
        const auto picture = platform::Picture::fromXpm(lines);
        ASSERT_TRUE(picture) << lines[0];
        ASSERT_EQ(picture->width(), image.width());
        ASSERT_EQ(picture->height(), image.height());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                EXPECT_EQ(picture->pixel(x, y), image.pixel(x, y))
                    << lines[0] << " (" << x << ',' << y << ')';
    }
}

} // namespace
} // namespace kv::test
