#pragma once
// The geometry of the seal: whether two strokes properly cross, which earlier strokes a new one
// must cross, the three-pixel band of one stroke, the star's centre and offsets, and the corners of
// one frame of the shrinking star.

#include <array>
#include <cstdint>

namespace kv::game {

// A point in screen pixels.
struct PointAPI {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PointAPI&) const = default;
};

// True when segment p-q and segment r-s cross strictly: touching, an end on the other
// segment or its line, collinear and zero-length segments all give false.
bool SegmentsCross(const PointAPI& p, const PointAPI& q, const PointAPI& r, const PointAPI& s);

// The clicks of a seal, its corners in order; the sixth stands for the first once the star
// closes, the seventh fires it.
using SealClicks = std::array<PointAPI, 7>;

// Whether the stroke to the n-th corner (1 to 5, from clicks[n - 1] to clicks[n]) is one a
// five-pointed star needs: the first two strokes always are; the third must cross the first,
// the fourth the first and the second, the fifth (back towards the start) the second and the
// third. Any other n is no stroke.
bool StrokeCrossesAsTheStarNeeds(const SealClicks& clicks, std::int32_t n);

// The quadrilateral a, b, b + o, a + o of a stroke: o is three pixels right for a steep stroke
// (slope 1 or steeper, or vertical), three pixels down for a flat one (slope -1 included).
std::array<PointAPI, 4> strokeQuad(const PointAPI& a, const PointAPI& b);

struct SealCenter {
    std::int32_t x = 0, y = 0;
    std::array<PointAPI, 5> offsets{};
};
// The centre of the bounding box of the five corners, and each corner's offset from it. The
// search starts from the screen's size in pixels, as the corners always lie on the screen.
SealCenter computeSealCenter(const std::array<PointAPI, 5>& corners, std::int32_t screenWidthPx,
                             std::int32_t screenHeightPx);

// The corner of a shrink frame at a scale in percent, rounded half-to-even.
PointAPI scaledCorner(const PointAPI& offset, std::int32_t scale, std::int32_t cx, std::int32_t cy);

// The scales of the shrink animation, 99 down to 9; the next pass would go below zero.
constexpr std::array<int, 13> kShrinkScales = {99, 97, 94, 90, 85, 79, 72, 64, 55, 45, 34, 22, 9};

// Points for one seal: ten times the square of the monsters it caught.
constexpr std::int32_t sealGain(std::int32_t captured)
{
    return captured * captured * 10;
}

} // namespace kv::game
