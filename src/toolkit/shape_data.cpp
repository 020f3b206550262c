/*
 * Supplies the records of the five built-in shapes. make turns a bounding box and a list of
 * rectangles into one record whose header agrees with the list, and builtInShapeData builds all
 * five on its first call and hands out the same constant array from then on. LoadRGNData copies
 * that array by index, so the position of an entry is its shape id.
 */
#include "shape_data.h"

#include <initializer_list>

namespace kv::toolkit {

namespace {

// The bound is taken as given, not worked out from the rectangles; ExtCreateRegion never reads it.
RGNShape make(RGNRect bound, std::initializer_list<RGNRect> rects)
{
    RGNShape s;
    s.rdh.dwSize = 32;
    s.rdh.iType = 1;
    s.rdh.nCount = static_cast<std::uint32_t>(rects.size());
    // A rectangle is four 32-bit numbers, 16 bytes, so the 12 rectangles of shape 0 give 192.
    s.rdh.nRgnSize = 16 * s.rdh.nCount;
    s.rdh.rcBound = bound;
    // The list may hold at most kBuiltInShapeCapacity (19) rectangles, as they go by index into a
    // fixed array; slots past the list stay zero.
    int i = 0;
    for (const RGNRect& r : rects)
        s.rects[i++] = r;
    return s;
}

} // namespace

const std::array<RGNShape, 5>& builtInShapeData()
{
    // In shape 2, {2, 4, 14, 6} covers columns 2 to 13 on rows 4 and 5.
    static const std::array<RGNShape, 5> shapes = {
        // 0: the red one-eyed monster, 13 x 14
        make({1, 1, 11, 11}, {{4, 1, 5, 2},
                              {7, 1, 8, 2},
                              {2, 2, 8, 3},
                              {10, 2, 11, 3},
                              {1, 3, 10, 4},
                              {2, 4, 10, 5},
                              {1, 5, 11, 6},
                              {2, 6, 11, 7},
                              {1, 7, 11, 8},
                              {2, 8, 10, 9},
                              {2, 9, 9, 10},
                              {5, 10, 9, 11}}),
        // 1: the same monster in blue with the ring around the pupil cut out
        make({1, 1, 11, 11}, {{4, 1, 5, 2},
                              {7, 1, 8, 2},
                              {2, 2, 8, 3},
                              {10, 2, 11, 3},
                              {1, 3, 10, 4},
                              {2, 4, 10, 5},
                              {1, 5, 5, 6},
                              {7, 5, 11, 6},
                              {2, 6, 4, 7},
                              {5, 6, 7, 7},
                              {8, 6, 11, 7},
                              {1, 7, 4, 8},
                              {5, 7, 7, 8},
                              {8, 7, 11, 8},
                              {2, 8, 5, 9},
                              {7, 8, 10, 9},
                              {2, 9, 9, 10},
                              {5, 10, 9, 11}}),
        // 2: the yin-yang cursor, 16 x 16
        make({1, 1, 15, 15}, {{6, 1, 10, 2},
                              {4, 2, 12, 3},
                              {3, 3, 13, 4},
                              {2, 4, 14, 6},
                              {1, 6, 15, 10},
                              {2, 10, 14, 12},
                              {3, 12, 13, 13},
                              {4, 13, 12, 14},
                              {6, 14, 10, 15}}),
        // 3: the score banner, 62 x 17
        make({1, 1, 61, 16}, {{1, 1, 61, 16}}),
        // 4: the start-point marker, 11 x 17
        make({1, 1, 10, 16}, {{1, 1, 10, 16}}),
    };
    return shapes;
}

} // namespace kv::toolkit
