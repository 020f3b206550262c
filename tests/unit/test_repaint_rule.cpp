// A window that showed one list of operations is brought to the next by painting again only
// the operations the rule picks, each whole: afterwards every pixel of the new shape (the new
// operations' pixels) shows what painting the whole new list from scratch shows.
#include "platform/retained_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

namespace kv::platform {
namespace {

constexpr int kSide = 40;

// The window's pixels; 0 is what nothing painted (or a colour left over from long ago).
struct Screen {
    std::vector<unsigned> pixels = std::vector<unsigned>(kSide * kSide, 0);

    void paint(const RetainedSurface::PaintOp& op)
    {
        for (const Rect& r : op.clip())
            for (int y = std::max(r.top(), 0); y < std::min(r.bottom(), kSide); ++y)
                for (int x = std::max(r.left(), 0); x < std::min(r.right(), kSide); ++x)
                    pixels[static_cast<std::size_t>(y * kSide + x)] = op.fill.rgb();
    }
    unsigned at(int x, int y) const { return pixels[static_cast<std::size_t>(y * kSide + x)]; }
};

Screen painted(const std::vector<RetainedSurface::PaintOp>& ops)
{
    Screen s;
    for (const auto& op : ops)
        s.paint(op);
    return s;
}

// The pixels of the new shape that differ from a fresh paint of the new list.
std::string wrongPixels(const RetainedSurface& surface, const Screen& screen)
{
    Region shape;
    for (const auto& op : surface.ops())
        shape |= op.clip();
    const Screen fresh = painted(surface.ops());
    std::ostringstream out;
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (shape.contains(Point{x, y}) && screen.at(x, y) != fresh.at(x, y) && ++wrong <= 4)
                out << " (" << x << "," << y << ")";
    return wrong == 0 ? std::string() : std::to_string(wrong) + " wrong pixels:" + out.str();
}

// Shows the surface's list as it stands, then has `next` painted onto it by the rule.
Screen shownThenBroughtUpToDate(RetainedSurface& surface,
                                const std::vector<RetainedSurface::PaintOp>& next)
{
    Screen screen = painted(surface.ops());
    std::vector<std::size_t> changed;
    std::vector<Rect> before;
    surface.takeChanged(changed, before); // the list is now the one shown
    surface.clear();
    for (const auto& op : next)
        surface.fill(op.clip(), op.fill);
    surface.takeChanged(changed, before);
    std::vector<Rect> bounds;
    for (const auto& op : surface.ops())
        bounds.push_back(op.bounds());
    std::vector<char> again;
    opsToPaintAgain(bounds, changed, before, again);
    for (std::size_t i = 0; i < surface.ops().size(); ++i)
        if (again[i])
            screen.paint(surface.ops()[i]);
    return screen;
}

Colour colourOf(unsigned rgb)
{
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb)};
}

RetainedSurface::PaintOp op(Region clip, unsigned colour)
{
    return {{}, colourOf(colour), {}, std::move(clip)};
}

TEST(OpsToPaintAgain, LeaveTheNewShapeShowingTheNewList)
{
    // Sprites of one or two rectangles that move a little, change colour, swap places in the
    // list, come and go: overlapping each other often.
    std::mt19937 random(2468);
    std::uniform_int_distribution<int> place(-4, kSide - 4), size(1, 9), count(0, 6), step(-3, 3);
    std::uniform_int_distribution<unsigned> colour(1, 5);
    std::uniform_int_distribution<int> what(0, 9);
    auto sprite = [&] {
        Region r(Rect(place(random), place(random), size(random), size(random)));
        if (what(random) < 3) {
            const Rect b = r.boundingRect().translated(size(random) - 5, size(random));
            r |= Region(Rect(b.x + 2, b.y, b.width - 2, b.height - 1));
        }
        return r;
    };
    for (int frame = 0; frame < 3000; ++frame) {
        std::vector<RetainedSurface::PaintOp> was;
        for (int i = count(random); i > 0; --i)
            was.push_back(op(sprite(), colour(random)));
        std::vector<RetainedSurface::PaintOp> next = was;
        for (auto& o : next) {
            const int w = what(random);
            if (w < 4)
                o.shape.translate(Point{step(random), step(random)});
            else if (w == 4)
                o.fill = colourOf(colour(random));
        }
        if (next.size() > 1 && what(random) < 3)
            std::swap(next.front(), next.back());
        if (!next.empty() && what(random) < 2)
            next.pop_back();
        if (what(random) < 2)
            next.push_back(op(sprite(), colour(random)));
        RetainedSurface surface;
        for (const auto& o : was)
            surface.fill(o.clip(), o.fill);
        const Screen screen = shownThenBroughtUpToDate(surface, next);
        ASSERT_EQ(wrongPixels(surface, screen), "") << "frame " << frame;
    }
}

TEST(OpsToPaintAgain, PicksOnlyWhatWouldShowWrong)
{
    struct Case {
        const char* what;
        std::vector<RetainedSurface::PaintOp> was, next;
        std::vector<char> again;
    };
    const Region a(Rect(0, 0, 5, 5)), b(Rect(20, 20, 5, 5)), c(Rect(30, 0, 5, 5));
    const Case cases[] = {
        {"nothing changed", {op(a, 1), op(b, 2)}, {op(a, 1), op(b, 2)}, {0, 0}},
        {"one moved apart from the rest",
         {op(a, 1), op(b, 2)},
         {op(a, 1), op(b.translated(1, 0), 2)},
         {0, 1}},
        {"one moved off another one, which showed under it",
         {op(a, 1), op(a.translated(2, 2), 2)},
         {op(a, 1), op(b, 2)},
         {1, 1}},
        {"one moved under one above it, which is painted over it again",
         {op(b, 1), op(a, 2)},
         {op(a.translated(2, 2), 1), op(a, 2)},
         {1, 1}},
        {"one gone from over another", {op(a, 1), op(a, 2)}, {op(a, 1)}, {1}},
        {"a new one, apart", {op(a, 1)}, {op(a, 1), op(c, 3)}, {0, 1}},
    };
    for (const Case& k : cases) {
        RetainedSurface surface;
        for (const auto& o : k.was)
            surface.fill(o.clip(), o.fill);
        std::vector<std::size_t> changed;
        std::vector<Rect> before, bounds;
        surface.takeChanged(changed, before);
        surface.clear();
        for (const auto& o : k.next)
            surface.fill(o.clip(), o.fill);
        surface.takeChanged(changed, before);
        for (const auto& o : surface.ops())
            bounds.push_back(o.bounds());
        std::vector<char> again;
        opsToPaintAgain(bounds, changed, before, again);
        EXPECT_EQ(again, k.again) << k.what;
    }
}

} // namespace
} // namespace kv::platform
