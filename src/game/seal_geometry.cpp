#include "seal_geometry.h"

#include "platform/numbers.h"

namespace kv::game {

bool SegmentsCross(const PointAPI& p, const PointAPI& q, const PointAPI& r, const PointAPI& s)
{
    // The sums stay within 32 bits for any screen (coordinate differences below 2^15); 64-bit
    // arithmetic only keeps a wild input from overflowing. The two sign products need more.
    using I = std::int64_t;
    // A and B tell on which side of line p-q the points r and s lie; C and D do the same for p and
    // q against line r-s. For (0,0)-(10,10) and (0,10)-(10,0) they are -100, 100, 100 and -100:
    // opposite signs twice, so the segments cross.
    const I A = (I(p.y) - q.y) * (I(p.x) - r.x) + (I(p.x) - q.x) * (I(r.y) - p.y);
    const I B = (I(p.y) - q.y) * (I(p.x) - s.x) + (I(p.x) - q.x) * (I(s.y) - p.y);
    if (!(static_cast<double>(A) * static_cast<double>(B) < 0))
        return false;
    const I C = (I(r.x) - s.x) * (I(p.y) - r.y) + (I(r.x) - p.x) * (I(r.y) - s.y);
    const I D = (I(r.y) - s.y) * (I(r.x) - q.x) + (I(q.y) - r.y) * (I(r.x) - s.x);
    return static_cast<double>(C) * static_cast<double>(D) < 0;
}

bool StrokeCrossesAsTheStarNeeds(const SealClicks& clicks, std::int32_t n)
{
    // For the stroke to each corner, the earlier strokes it must cross, each named by the
    // corner it starts from (stroke i runs from clicks[i] to clicks[i + 1]); -1 ends a row.
    constexpr std::array<std::array<int, 2>, 6> kMustCross = {{
        {-1, -1}, // corner 0 starts the seal: no stroke
        {-1, -1},
        {-1, -1},
        {0, -1},
        {0, 1},
        {1, 2},
    }};
    if (n < 1 || n >= static_cast<std::int32_t>(kMustCross.size()))
        return false;
    const PointAPI& from = clicks[std::size_t(n - 1)];
    const PointAPI& to = clicks[std::size_t(n)];
    for (const int i : kMustCross[std::size_t(n)]) {
        if (i >= 0 && !SegmentsCross(from, to, clicks[std::size_t(i)], clicks[std::size_t(i + 1)]))
            return false;
    }
    return true;
}

std::array<PointAPI, 4> strokeQuad(const PointAPI& a, const PointAPI& b)
{
    bool steep = true;
    if (b.x != a.x) {
        const float m =
            static_cast<float>(static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x));
        steep = m >= 1.0f || m < -1.0f;
    }
    // Moved downwards, a vertical stroke would have no width at all, hence the sideways offset for
    // steep ones.
    const PointAPI o = steep ? PointAPI{3, 0} : PointAPI{0, 3};
    return {a, b, PointAPI{b.x + o.x, b.y + o.y}, PointAPI{a.x + o.x, a.y + o.y}};
}

SealCenter computeSealCenter(const std::array<PointAPI, 5>& corners, std::int32_t screenWidthPx,
                             std::int32_t screenHeightPx)
{
    std::int32_t maxX = 0, maxY = 0, minX = screenWidthPx, minY = screenHeightPx;
    for (const PointAPI& c : corners) {
        if (c.x > maxX)
            maxX = c.x;
        if (c.y > maxY)
            maxY = c.y;
        if (c.x < minX)
            minX = c.x;
        if (c.y < minY)
            minY = c.y;
    }
    SealCenter center;
    center.x = minX + (maxX - minX) / 2;
    center.y = minY + (maxY - minY) / 2;
    for (std::size_t i = 0; i < corners.size(); ++i)
        center.offsets[i] = {corners[i].x - center.x, corners[i].y - center.y};
    return center;
}

PointAPI scaledCorner(const PointAPI& offset, std::int32_t scale, std::int32_t cx, std::int32_t cy)
{
    // Rounded after the centre is added: offset 50 at 99 percent around 400 is 449.5 and becomes
    // 450.
    return {roundHalfEven(static_cast<double>(offset.x) * scale / 100.0 + cx),
            roundHalfEven(static_cast<double>(offset.y) * scale / 100.0 + cy)};
}

} // namespace kv::game
