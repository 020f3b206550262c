// The union of a few rectangles made in one pass is the very region that joining them one by
// one makes: the same pixels in the same bands, so that the two compare equal.
#include "platform/region.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kv::platform {
namespace {

QRegion joinedOneByOne(const std::vector<QRect>& rects)
{
    QRegion r;
    for (const QRect& rect : rects)
        r += rect;
    return r;
}

struct Soup {
    const char* name;
    std::vector<QRect> rects;
};

TEST(UnionOfRects, IsTheRegionThatJoiningThemOneByOneMakes)
{
    const std::vector<Soup> soups = {
        {"nothing", {}},
        {"one rectangle", {QRect(3, 4, 5, 6)}},
        {"empty rectangles count for nothing",
         {QRect(3, 4, 0, 6), QRect(1, 1, 2, 2), QRect(9, 9, 4, 0)}},
        {"side by side, touching", {QRect(0, 0, 4, 4), QRect(4, 0, 4, 4)}},
        {"one above the other, touching", {QRect(0, 0, 4, 4), QRect(0, 4, 4, 4)}},
        {"overlapping crosswise", {QRect(0, 5, 20, 3), QRect(8, 0, 3, 20)}},
        {"one inside another", {QRect(0, 0, 20, 20), QRect(5, 5, 2, 2)}},
        {"far apart", {QRect(0, 0, 2, 2), QRect(100, 100, 2, 2)}},
        {"negative places", {QRect(-10, -5, 6, 6), QRect(-7, -2, 6, 6)}},
        {"the same twice", {QRect(2, 2, 3, 3), QRect(2, 2, 3, 3)}},
    };
    for (const Soup& s : soups)
        EXPECT_EQ(unionOfRects(s.rects), joinedOneByOne(s.rects)) << s.name;
}

TEST(UnionOfRects, AgreesWithTheOneByOneUnionOnRandomFramesOfSprites)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> place(-20, 300), size(0, 16), count(0, 90);
    for (int frame = 0; frame < 2000; ++frame) {
        std::vector<QRect> rects(static_cast<std::size_t>(count(random)));
        for (QRect& r : rects)
            r = QRect(place(random), place(random), size(random), size(random) / 4 + 1);
        ASSERT_EQ(unionOfRects(rects), joinedOneByOne(rects)) << "frame " << frame;
    }
}

} // namespace
} // namespace kv::platform
