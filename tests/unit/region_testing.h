#pragma once
// Helpers for the tests of the platform's own regions, without Qt: a region as a plain set of
// pixels (the model the region's operations are checked against), the check of its bands,
// ASCII pictures of it, and random regions.

#include "platform/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kv::platform {

inline std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << '(' << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height << ')';
}

inline std::string listRects(const Region& region)
{
    std::ostringstream out;
    out << region.rectCount() << " rects:";
    for (const Rect& r : region.rects())
        out << ' ' << r;
    return out.str();
}

// A region's pixels as '#', from the top-left of its bounding rectangle (or the given frame).
inline std::string drawRegion(const Region& region, Rect frame = {})
{
    if (frame.isEmpty())
        frame = region.boundingRect();
    std::string out;
    for (int y = frame.top(); y < frame.bottom(); ++y) {
        for (int x = frame.left(); x < frame.right(); ++x)
            out += region.contains(Point{x, y}) ? '#' : '.';
        out += '\n';
    }
    return out;
}

inline void PrintTo(const Region& region, std::ostream* os)
{
    *os << listRects(region);
    const Rect b = region.boundingRect();
    if (!region.isEmpty() && b.width <= 80 && b.height <= 60)
        *os << " from (" << b.x << ',' << b.y << ")\n" << drawRegion(region);
}

} // namespace kv::platform

namespace kv::test {

using platform::Point;
using platform::Rect;
using platform::Region;

using Pixel = std::pair<int, int>; // y, x: the order of the bands
using PixelSet = std::set<Pixel>;

inline PixelSet pixelsOf(const Region& region)
{
    PixelSet pixels;
    for (const Rect& r : region.rects())
        for (int y = r.top(); y < r.bottom(); ++y)
            for (int x = r.left(); x < r.right(); ++x)
                pixels.insert({y, x});
    return pixels;
}

inline PixelSet pixelsOf(const std::vector<Rect>& rects)
{
    PixelSet pixels;
    for (const Rect& r : rects)
        for (int y = r.top(); y < r.bottom(); ++y)
            for (int x = r.left(); x < r.right(); ++x)
                pixels.insert({y, x});
    return pixels;
}

// The canonical bands of a set of pixels, made the plain way: each row's runs of pixels, and
// each row joined to the band above when it has the same runs and touches it.
inline std::vector<Rect> canonicalRects(const PixelSet& pixels)
{
    std::vector<Rect> rects;
    std::size_t bandStart = 0;
    auto it = pixels.begin();
    while (it != pixels.end()) {
        const int y = it->first;
        std::vector<std::pair<int, int>> runs;
        while (it != pixels.end() && it->first == y) {
            const int left = it->second;
            int right = left + 1;
            ++it;
            while (it != pixels.end() && it->first == y && it->second == right) {
                ++right;
                ++it;
            }
            runs.push_back({left, right});
        }
        bool joins =
            !rects.empty() && rects.back().bottom() == y && rects.size() - bandStart == runs.size();
        for (std::size_t i = 0; joins && i < runs.size(); ++i)
            joins = rects[bandStart + i].x == runs[i].first &&
                    rects[bandStart + i].right() == runs[i].second;
        if (joins) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                ++rects[i].height;
        } else {
            bandStart = rects.size();
            for (const auto& [l, r] : runs)
                rects.push_back(Rect::fromEdges(l, y, r, y + 1));
        }
    }
    return rects;
}

// Whether a region's rectangles are in canonical bands, and its bounds and kind agree with
// them; what is wrong when they are not.
inline testing::AssertionResult isCanonical(const Region& region)
{
    const auto rects = region.rects();
    if (static_cast<int>(rects.size()) != region.rectCount())
        return testing::AssertionFailure() << "rectCount differs from rects().size()";
    Rect bounds;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        if (r.isEmpty())
            return testing::AssertionFailure() << "empty rectangle " << r;
        bounds = bounds.united(r);
        if (i == 0)
            continue;
        const Rect& p = rects[i - 1];
        if (p.y == r.y) {
            if (p.bottom() != r.bottom())
                return testing::AssertionFailure() << "band of two heights: " << p << ' ' << r;
            if (p.right() >= r.x)
                return testing::AssertionFailure() << "rectangles touch or overlap in a band or "
                                                      "are out of order: "
                                                   << p << ' ' << r;
        } else if (r.y < p.bottom()) {
            return testing::AssertionFailure()
                   << "bands overlap or are out of order: " << p << ' ' << r;
        }
    }
    // Bands that touch must differ in their columns.
    std::size_t start = 0;
    std::size_t prevStart = 0, prevEnd = 0;
    bool hasPrev = false;
    while (start < rects.size()) {
        std::size_t end = start;
        while (end < rects.size() && rects[end].y == rects[start].y)
            ++end;
        if (hasPrev && rects[prevStart].bottom() == rects[start].y &&
            prevEnd - prevStart == end - start) {
            bool same = true;
            for (std::size_t k = 0; k < end - start; ++k)
                same = same && rects[prevStart + k].x == rects[start + k].x &&
                       rects[prevStart + k].width == rects[start + k].width;
            if (same)
                return testing::AssertionFailure()
                       << "touching bands with the same columns at row " << rects[start].y;
        }
        hasPrev = true;
        prevStart = start;
        prevEnd = end;
        start = end;
    }
    if (!(bounds == region.boundingRect()) && !(bounds.isEmpty() && region.isEmpty()))
        return testing::AssertionFailure()
               << "bounding rectangle " << region.boundingRect() << ", rectangles span " << bounds;
    const platform::RegionKind kind = rects.empty()       ? platform::NULLREGION
                                      : rects.size() == 1 ? platform::SIMPLEREGION
                                                          : platform::COMPLEXREGION;
    if (region.kind() != kind)
        return testing::AssertionFailure()
               << "kind " << region.kind() << " for " << rects.size() << " rectangles";
    return testing::AssertionSuccess();
}

// The region that holds exactly these pixels, one rectangle a pixel.
inline Region regionOf(const PixelSet& pixels)
{
    std::vector<Rect> rects;
    for (const auto& [y, x] : pixels)
        rects.push_back({x, y, 1, 1});
    return Region::fromRects(rects);
}

// Random rectangles in a small square, so that they often overlap, touch and line up.
struct RandomRects {
    std::mt19937 random;
    int low, high; // where rectangles lie
    int maxSide;

    explicit RandomRects(unsigned seed, int low_ = -4, int high_ = 20, int maxSide_ = 8)
        : random(seed), low(low_), high(high_), maxSide(maxSide_)
    {
    }
    int between(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); }
    Rect rect()
    {
        const int x = between(low, high), y = between(low, high);
        // Now and then an empty one, which counts for nothing.
        return {x, y, between(0, maxSide), between(0, maxSide)};
    }
    std::vector<Rect> rects(int most)
    {
        std::vector<Rect> out(static_cast<std::size_t>(between(0, most)));
        for (Rect& r : out)
            r = rect();
        return out;
    }
    Region region(int most = 6)
    {
        const std::vector<Rect> r = rects(most);
        return Region::fromRects(r);
    }
};

} // namespace kv::test
