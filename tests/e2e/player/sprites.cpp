#include "player/sprites.h"

#include <algorithm>
#include <vector>

namespace kv::e2e {

namespace {

// The rows of a picture as runs of '#', placed with its top-left corner at `at`.
template <std::size_t N> Region outlineAt(const std::array<const char*, N>& picture, Point at)
{
    std::vector<Rect> runs;
    for (int row = 0; row < static_cast<int>(N); ++row) {
        const char* line = picture[std::size_t(row)];
        for (int col = 0; line[col];) {
            if (line[col] != '#') {
                ++col;
                continue;
            }
            const int start = col;
            while (line[col] == '#')
                ++col;
            runs.push_back({at.x + start, at.y + row, col - start, 1});
        }
    }
    return Region(runs);
}

} // namespace

Region monsterShapeAt(Point pictureTopLeft)
{
    return outlineAt(kMonsterPicture, pictureTopLeft);
}

Region cursorShapeAt(Point pointer)
{
    return outlineAt(kCursorPicture, {pointer.x - kCursorHalf, pointer.y - kCursorHalf});
}

Rect cursorPictureAt(Point pointer)
{
    return {pointer.x - kCursorHalf, pointer.y - kCursorHalf, kCursorSize, kCursorSize};
}

Rect markerRectAt(Point startPoint)
{
    return {startPoint.x + 1, startPoint.y + 1, 9, 15};
}

Rect bannerPictureAt(Point sealCentre)
{
    return {sealCentre.x - 30, sealCentre.y - 8, 62, 17};
}

Rect bannerRectAt(Point sealCentre)
{
    const Rect picture = bannerPictureAt(sealCentre);
    return {picture.x + 1, picture.y + 1, 60, 15};
}

Point sealCentreOf(const std::array<Point, 5>& corners)
{
    int minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX + (maxX - minX) / 2, minY + (maxY - minY) / 2};
}

Point inkProbe(Point a, Point b)
{
    // The slope as the game takes it, in single precision: exactly -1 is flat.
    bool steep = true;
    if (b.x != a.x) {
        const float m = static_cast<float>(double(b.y - a.y) / double(b.x - a.x));
        steep = m >= 1.0f || m < -1.0f;
    }
    const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    return steep ? Point{mid.x + 1, mid.y} : Point{mid.x, mid.y + 1};
}

} // namespace kv::e2e
