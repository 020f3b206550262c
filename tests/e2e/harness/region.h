// Geometry of the harness: points, rectangles, regions of pixels, colours and pictures read
// back from the server.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

namespace kv::e2e {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    constexpr bool empty() const { return w <= 0 || h <= 0; }
    constexpr int right() const { return x + w; }  // one past the last column
    constexpr int bottom() const { return y + h; } // one past the last row
    constexpr bool contains(int px, int py) const
    {
        return px >= x && px < right() && py >= y && py < bottom();
    }
    Rect intersected(const Rect& o) const;
    constexpr Rect translated(int dx, int dy) const { return {x + dx, y + dy, w, h}; }
    bool operator==(const Rect&) const = default;
    auto operator<=>(const Rect&) const = default;
};

// A set of pixels kept as y-x bands of disjoint spans, normalised so that two regions covering
// the same pixels compare equal however they were built. A full-screen rectangle is one band
// with one span, so large regions cost no more than small ones.
class Region {
public:
    Region() = default;
    Region(const Rect& r); // NOLINT: a rectangle is a region
    explicit Region(const std::vector<Rect>& rects);

    constexpr bool empty() const { return bands_.empty(); }
    long long area() const;
    Rect bounds() const;
    bool contains(int x, int y) const;
    bool contains(const Region& other) const; // other is a subset of this
    bool intersects(const Region& other) const;

    Region united(const Region& other) const;
    Region intersected(const Region& other) const;
    Region subtracted(const Region& other) const;
    Region translated(int dx, int dy) const;

    // Banded rectangles, top to bottom, left to right; maximal horizontally, and vertically
    // adjacent bands with the same spans are merged.
    std::vector<Rect> rects() const;

    bool operator==(const Region&) const = default;

private:
    struct Band {
        int y0 = 0;
        int y1 = 0;
        std::vector<std::pair<int, int>> spans; // [x0, x1), sorted, disjoint, not touching
        bool operator==(const Band&) const = default;
    };
    enum class Op { Union, Intersect, Subtract };
    static Region combine(const Region& a, const Region& b, Op op);
    void appendBand(int y0, int y1, std::vector<std::pair<int, int>> spans);
    const Band* bandAt(int y) const;

    std::vector<Band> bands_;
};

std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Rect& r);
std::ostream& operator<<(std::ostream& os, const Region& r);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    static Rgb fromHex(std::uint32_t rrggbb)
    {
        return {std::uint8_t(rrggbb >> 16), std::uint8_t(rrggbb >> 8), std::uint8_t(rrggbb)};
    }
    std::uint32_t hex() const { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b; }
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

// Pixels read back from the server, row-major.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels.at(std::size_t(y) * std::size_t(width) + x); }
    long count(Rgb colour) const; // number of pixels of exactly this colour
};

} // namespace kv::e2e
