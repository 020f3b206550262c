// The union of a few regions joined two by two is the very region that joining them one by one
// makes: the same pixels in the same bands, so that the two compare equal.
#include "platform/region.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kv::platform {
namespace {

Region joinedOneByOne(const std::vector<Rect>& rects)
{
    Region r;
    for (const Rect& rect : rects)
        r |= Region(rect);
    return r;
}

TEST(UnionOfRegions, IsTheRegionThatJoiningThemOneByOneMakes)
{
    std::mt19937 random(54321);
    std::uniform_int_distribution<int> place(-20, 300), size(0, 16), count(0, 12), pieces(0, 9);
    for (int frame = 0; frame < 2000; ++frame) {
        std::vector<Region> regions(static_cast<std::size_t>(pieces(random)));
        Region expected;
        for (Region& region : regions) {
            std::vector<Rect> rects(static_cast<std::size_t>(count(random)));
            for (Rect& r : rects)
                r = Rect(place(random), place(random), size(random), size(random) / 4 + 1);
            region = joinedOneByOne(rects);
            expected |= region;
        }
        ASSERT_EQ(unionOfRegions(regions), expected) << "frame " << frame;
        EXPECT_TRUE(regions.empty());
    }
}

// Sprites the size of the game's, scattered over a screen: most lie apart from the others, some
// share rows, some touch one another's top or bottom row, or lie side by side in the same rows.
TEST(UnionOfRegions, OfScatteredSpritesIsTheRegionThatJoiningThemOneByOneMakes)
{
    std::mt19937 random(98765);
    std::uniform_int_distribution<int> place(0, 400), pieces(0, 8);
    const std::vector<Rect> sprite{{5, 0, 4, 1}, {2, 1, 10, 3}, {0, 4, 14, 6}, {3, 10, 8, 4}};
    // One shape, each sprite a place of its own, as a frame's sprites are kept.
    const Region shape = joinedOneByOne(sprite);
    for (int frame = 0; frame < 3000; ++frame) {
        std::vector<PlacedRegion> regions(static_cast<std::size_t>(pieces(random)));
        Region expected;
        for (PlacedRegion& placed : regions) {
            placed = {shape, Point{place(random), place(random) * 2}};
            expected |= shape.translated(placed.at);
        }
        std::vector<Rect> rects;
        unionRects(regions, rects);
        ASSERT_EQ(rects, std::vector<Rect>(expected.begin(), expected.end())) << "frame " << frame;
        ASSERT_EQ(unionOfRegions(regions), expected) << "frame " << frame;
        EXPECT_TRUE(regions.empty());
    }
}

TEST(UnionOfRegions, KeepsTheBandsOfRegionsThatTouchOrLieApart)
{
    struct Case {
        const char* what;
        std::vector<Rect> rects; // one region each
    } cases[] = {
        {"nothing", {}},
        {"one empty region", {Rect()}},
        {"empty ones beside one", {Rect(), {3, 3, 4, 4}, Rect()}},
        {"apart, listed bottom first", {{0, 20, 5, 5}, {0, 0, 5, 5}}},
        {"one row between them", {{0, 0, 5, 5}, {0, 6, 5, 5}}},
        {"the next row, same columns: one rectangle", {{0, 0, 5, 5}, {0, 5, 5, 5}}},
        {"the next row, other columns", {{0, 0, 5, 5}, {7, 5, 5, 5}}},
        {"side by side, touching", {{0, 0, 5, 5}, {5, 0, 5, 5}}},
        {"one inside the other", {{0, 0, 10, 10}, {2, 2, 3, 3}}},
        {"a chain down the screen", {{0, 0, 4, 4}, {2, 3, 4, 4}, {30, 6, 4, 4}, {0, 40, 4, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<Region> regions;
        Region expected;
        for (const Rect& r : c.rects) {
            regions.emplace_back(r);
            expected |= Region(r);
        }
        const Region got = unionOfRegions(regions);
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(got.boundingRect(), expected.boundingRect()) << c.what;
        EXPECT_EQ(got.rectCount(), expected.rectCount()) << c.what;
    }
}

} // namespace
} // namespace kv::platform
