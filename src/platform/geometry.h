#pragma once
// Points, sizes, rectangles and colours in the platform's own types, as the forms runtime and
// every layer above it speak of them: whole device pixels, rectangles that end before their
// right and bottom edges, colours of 8 bits a channel.

#include <algorithm>
#include <cstdint>

namespace kv::platform {

struct Point {
    int x = 0;
    int y = 0;

    constexpr bool isNull() const { return x == 0 && y == 0; }
    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator-() const { return {-x, -y}; }
    constexpr Point& operator+=(Point o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Point& operator-=(Point o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;

    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
    constexpr bool operator==(const Size&) const = default;
};

// A rectangle of whole pixels: x and y its top-left pixel, right() and bottom() the first
// column and row past it (a rectangle's edges as window regions give them).
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    static constexpr Rect fromEdges(int left, int top, int right, int bottom)
    {
        return {left, top, right - left, bottom - top};
    }
    constexpr Rect(int x_ = 0, int y_ = 0, int w = 0, int h = 0) : x(x_), y(y_), width(w), height(h)
    {
    }
    constexpr Rect(Point at, Size size) : x(at.x), y(at.y), width(size.width), height(size.height)
    {
    }

    constexpr int left() const { return x; }
    constexpr int top() const { return y; }
    constexpr int right() const { return x + width; }
    constexpr int bottom() const { return y + height; }
    constexpr Point topLeft() const { return {x, y}; }
    constexpr Size size() const { return {width, height}; }
    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }

    constexpr bool contains(Point p) const
    {
        return p.x >= x && p.y >= y && p.x < right() && p.y < bottom();
    }
    // Every pixel of r lies in this one; an empty r lies anywhere.
    constexpr bool contains(const Rect& r) const
    {
        return r.isEmpty() ||
               (r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom());
    }
    constexpr bool intersects(const Rect& r) const
    {
        return !isEmpty() && !r.isEmpty() && r.x < right() && x < r.right() && r.y < bottom() &&
               y < r.bottom();
    }
    // The common pixels; an empty rectangle when there are none.
    constexpr Rect intersected(const Rect& r) const
    {
        if (!intersects(r))
            return {};
        return fromEdges(std::max(x, r.x), std::max(y, r.y), std::min(right(), r.right()),
                         std::min(bottom(), r.bottom()));
    }
    // The smallest rectangle holding both; an empty one counts for nothing.
    constexpr Rect united(const Rect& r) const
    {
        if (isEmpty())
            return r;
        if (r.isEmpty())
            return *this;
        return fromEdges(std::min(x, r.x), std::min(y, r.y), std::max(right(), r.right()),
                         std::max(bottom(), r.bottom()));
    }
    constexpr Rect translated(Point by) const { return {x + by.x, y + by.y, width, height}; }
    constexpr Rect translated(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    constexpr bool operator==(const Rect&) const = default;
};

// A colour of 8 bits a channel (an RGB colour value of the forms runtime).
struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // 0xRRGGBB.
    constexpr std::uint32_t rgb() const
    {
        return (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | std::uint32_t(blue);
    }
    constexpr bool operator==(const Colour&) const = default;
};

constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};

} // namespace kv::platform
