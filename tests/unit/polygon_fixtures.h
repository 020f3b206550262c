#pragma once
// Small polygons drawn by hand, each with the pixels that X11's scan conversion (and so Qt's)
// gives them under both fill rules: a pixel is in when its centre, the whole-numbered point, is
// inside; one on a left or top edge is in, one on a right or bottom edge out. The unit tests
// check the platform's regions against them, the form tests check Qt against them too.
//
// The pictures are drawn from the frame's top-left, '#' a pixel in, '.' one out.

#include "platform/geometry.h"

#include <string>
#include <vector>

namespace kv::test {

struct PolygonFixture {
    const char* name;
    std::vector<platform::Point> points;
    platform::Rect frame;
    std::string alternate; // the picture under ALTERNATE
    std::string winding;   // and under WINDING
};

inline const std::vector<PolygonFixture>& polygonFixtures()
{
    static const std::vector<PolygonFixture> fixtures = {
        // The slanted edge crosses row y at x = 4 - y: that pixel is on the right edge, out.
        {"RightTriangle",
         {{0, 0}, {4, 0}, {0, 4}},
         {0, 0, 5, 5},
         "####.\n"
         "###..\n"
         "##...\n"
         "#....\n"
         ".....\n",
         "####.\n"
         "###..\n"
         "##...\n"
         "#....\n"
         ".....\n"},
        // The top corner's row has no pixel (both edges cross it at x = 3); the left corners
        // are in, the right ones out.
        {"Diamond",
         {{3, 0}, {6, 3}, {3, 6}, {0, 3}},
         {0, 0, 7, 7},
         ".......\n"
         "..##...\n"
         ".####..\n"
         "######.\n"
         ".####..\n"
         "..##...\n"
         ".......\n",
         ".......\n"
         "..##...\n"
         ".####..\n"
         "######.\n"
         ".####..\n"
         "..##...\n"
         ".......\n"},
        // Level and upright edges only: the rectangle [1, 5) x [1, 3).
        {"Rectangle",
         {{1, 1}, {5, 1}, {5, 3}, {1, 3}},
         {0, 0, 6, 4},
         "......\n"
         ".####.\n"
         ".####.\n"
         "......\n",
         "......\n"
         ".####.\n"
         ".####.\n"
         "......\n"},
        {"LShape",
         {{0, 0}, {3, 0}, {3, 2}, {6, 2}, {6, 4}, {0, 4}},
         {0, 0, 7, 5},
         "###....\n"
         "###....\n"
         "######.\n"
         "######.\n"
         ".......\n",
         "###....\n"
         "###....\n"
         "######.\n"
         "######.\n"
         ".......\n"},
        // The same square twice round: ALTERNATE counts each pixel's edges to its left as two
        // and leaves it out; WINDING sees the square wound round twice.
        {"SquareTwiceRound",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}},
         {0, 0, 5, 5},
         ".....\n"
         ".....\n"
         ".....\n"
         ".....\n"
         ".....\n",
         "####.\n"
         "####.\n"
         "####.\n"
         "####.\n"
         ".....\n"},
        // Two triangles meeting where the diagonals cross; the crossing row is whole.
        {"BowTie",
         {{0, 0}, {6, 6}, {6, 0}, {0, 6}},
         {0, 0, 7, 7},
         ".......\n"
         "#....#.\n"
         "##..##.\n"
         "######.\n"
         "##..##.\n"
         "#....#.\n"
         ".......\n",
         ".......\n"
         "#....#.\n"
         "##..##.\n"
         "######.\n"
         "##..##.\n"
         "#....#.\n"
         ".......\n"},
        // A spike with no width out of the bottom edge adds nothing.
        {"SquareWithASpike",
         {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 8}, {2, 4}, {0, 4}},
         {0, 0, 5, 9},
         "####.\n"
         "####.\n"
         "####.\n"
         "####.\n"
         ".....\n"
         ".....\n"
         ".....\n"
         ".....\n"
         ".....\n",
         "####.\n"
         "####.\n"
         "####.\n"
         "####.\n"
         ".....\n"
         ".....\n"
         ".....\n"
         ".....\n"
         ".....\n"},
        // A square and a smaller one inside it the other way round: a hole under both rules.
        // The same way round, WINDING fills the inner square (winding number 2).
        {"SquareWithAHoleWoundBack",
         {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}},
         {0, 0, 7, 7},
         "######.\n"
         "######.\n"
         "##..##.\n"
         "##..##.\n"
         "######.\n"
         "######.\n"
         ".......\n",
         "######.\n"
         "######.\n"
         "##..##.\n"
         "##..##.\n"
         "######.\n"
         "######.\n"
         ".......\n"},
        {"SquareWithASquareWoundTheSameWay",
         {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}},
         {0, 0, 7, 7},
         "######.\n"
         "######.\n"
         "##..##.\n"
         "##..##.\n"
         "######.\n"
         "######.\n"
         ".......\n",
         "######.\n"
         "######.\n"
         "######.\n"
         "######.\n"
         "######.\n"
         "######.\n"
         ".......\n"},
        // Points on one line, doubling back: no area, no pixel.
        {"FlatQuadrilateral",
         {{0, 4}, {10, 4}, {20, 4}, {5, 4}},
         {0, 0, 3, 3},
         "...\n"
         "...\n"
         "...\n",
         "...\n"
         "...\n"
         "...\n"},
        {"SlantedLineThereAndBack",
         {{0, 0}, {3, 3}, {6, 6}, {3, 3}},
         {0, 0, 7, 7},
         ".......\n"
         ".......\n"
         ".......\n"
         ".......\n"
         ".......\n"
         ".......\n"
         ".......\n",
         ".......\n"
         ".......\n"
         ".......\n"
         ".......\n"
         ".......\n"
         ".......\n"
         ".......\n"},
        // Collinear points along the edges change nothing.
        {"TriangleWithPointsOnItsEdges",
         {{0, 0}, {2, 0}, {4, 0}, {2, 2}, {0, 4}, {0, 2}},
         {0, 0, 5, 5},
         "####.\n"
         "###..\n"
         "##...\n"
         "#....\n"
         ".....\n",
         "####.\n"
         "###..\n"
         "##...\n"
         "#....\n"
         ".....\n"},
    };
    return fixtures;
}

} // namespace kv::test
