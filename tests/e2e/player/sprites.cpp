#include "player/sprites.h"

#include <algorithm>
#include <vector>

namespace kv::e2e {

namespace {

// The rows of a picture (one a line, after the opening line break) as runs of '#', placed with
// its top-left corner at `at`.
Region outlineAt(std::string_view picture, Point at)
{
    std::vector<Rect> runs;
    sprite_outlines::forEachRun(picture, [&](int x, int y, int length) {
        runs.push_back({at.x + x, at.y + y, length, 1});
    });
    return Region(runs);
}

// A picture's rows and the length of its first row.
constexpr int rowsOf(std::string_view picture)
{
    int rows = 0;
    for (char c : picture.substr(1))
        rows += c == '\n';
    return rows;
}
constexpr int widthOf(std::string_view picture)
{
    return int(picture.find('\n', 1) - 1);
}
static_assert(rowsOf(kMonsterPicture) == kMonsterHeight &&
              widthOf(kMonsterPicture) == kMonsterWidth);
static_assert(rowsOf(kCursorPicture) == kCursorSize && widthOf(kCursorPicture) == kCursorSize);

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
