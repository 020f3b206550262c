// The union of a few regions joined two by two is the very region that joining them one by one
// makes: the same pixels in the same bands, so that the two compare equal.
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

TEST(UnionOfRegions, IsTheRegionThatJoiningThemOneByOneMakes)
{
    std::mt19937 random(54321);
    std::uniform_int_distribution<int> place(-20, 300), size(0, 16), count(0, 12), pieces(0, 9);
    for (int frame = 0; frame < 2000; ++frame) {
        std::vector<QRegion> regions(static_cast<std::size_t>(pieces(random)));
        QRegion expected;
        for (QRegion& region : regions) {
            std::vector<QRect> rects(static_cast<std::size_t>(count(random)));
            for (QRect& r : rects)
                r = QRect(place(random), place(random), size(random), size(random) / 4 + 1);
            region = joinedOneByOne(rects);
            expected += region;
        }
        ASSERT_EQ(unionOfRegions(regions), expected) << "frame " << frame;
        EXPECT_TRUE(regions.empty());
    }
}

} // namespace
} // namespace kv::platform
