// What the frame's region work costs in memory: once its buffers have grown, the union of a
// frame's sprites allocates nothing, nor does asking what two regions' intersection would be,
// nor copying a region.
//
// The test program's operator new counts the allocations made on each thread.
#include "platform/region.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {
thread_local long allocations = 0;

void* allocate(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace kv::platform {
namespace {

// The game's monster (13 x 14) and cursor (16 x 16) shapes.
Region monster()
{
    const std::vector<Rect> rects{
        Rect::fromEdges(4, 1, 5, 2),   Rect::fromEdges(7, 1, 8, 2),  Rect::fromEdges(2, 2, 8, 3),
        Rect::fromEdges(10, 2, 11, 3), Rect::fromEdges(1, 3, 10, 4), Rect::fromEdges(2, 4, 10, 5),
        Rect::fromEdges(1, 5, 11, 6),  Rect::fromEdges(2, 6, 11, 7), Rect::fromEdges(1, 7, 11, 8),
        Rect::fromEdges(2, 8, 10, 9),  Rect::fromEdges(2, 9, 9, 10), Rect::fromEdges(5, 10, 9, 11)};
    return Region::fromRects(rects);
}
Region cursor()
{
    const std::vector<Rect> rects{Rect::fromEdges(6, 1, 10, 2),   Rect::fromEdges(4, 2, 12, 3),
                                  Rect::fromEdges(3, 3, 13, 4),   Rect::fromEdges(2, 4, 14, 6),
                                  Rect::fromEdges(1, 6, 15, 10),  Rect::fromEdges(2, 10, 14, 12),
                                  Rect::fromEdges(3, 12, 13, 13), Rect::fromEdges(4, 13, 12, 14),
                                  Rect::fromEdges(6, 14, 10, 15)};
    return Region::fromRects(rects);
}

// Frames of eight sprites, some apart, some overlapping, some side by side.
std::vector<std::vector<PlacedRegion>> frames()
{
    const Region m = monster(), c = cursor();
    std::mt19937 random(31337);
    std::uniform_int_distribution<int> place(0, 120);
    std::vector<std::vector<PlacedRegion>> all(50);
    for (auto& frame : all)
        for (int k = 0; k < 8; ++k)
            frame.push_back({k == 7 ? c : m, {place(random), place(random)}});
    return all;
}

TEST(RegionAllocations, TheUnionOfAFramesSpritesAllocatesNothingOnceItsBuffersHaveGrown)
{
    const auto all = frames();
    std::vector<Rect> rects;
    for (const auto& frame : all) // the buffers grow to what the frames need
        unionRects(frame, rects);
    for (const auto& frame : all) {
        const long before = allocations;
        unionRects(frame, rects);
        ASSERT_EQ(allocations - before, 0);
    }
}

TEST(RegionAllocations, AUnionMadeIntoARegionAllocatesOnlyTheRegionsOwnRectangles)
{
    auto all = frames();
    std::vector<PlacedRegion> regions;
    for (const auto& frame : all) {
        regions = frame;
        (void)unionOfRegions(regions);
    }
    for (const auto& frame : all) {
        regions.assign(frame.begin(), frame.end()); // within the capacity it has
        const long before = allocations;
        const Region joined = unionOfRegions(regions);
        // The vector with its control block, and its rectangles.
        ASSERT_LE(allocations - before, 2);
        ASSERT_FALSE(joined.isEmpty());
    }
}

TEST(RegionAllocations, AskingWhatAnIntersectionWouldBeAllocatesNothing)
{
    const Region m = monster(), c = cursor();
    int kinds[4] = {};
    const long before = allocations;
    for (int y = -20; y <= 20; ++y)
        for (int x = -20; x <= 20; ++x)
            ++kinds[intersectionKind(m, c, {x, y})];
    EXPECT_EQ(allocations - before, 0);
    EXPECT_GT(kinds[NULLREGION], 0);
    EXPECT_GT(kinds[SIMPLEREGION], 0);
    EXPECT_GT(kinds[COMPLEXREGION], 0);
}

TEST(RegionAllocations, CopyingARegionAllocatesNothing)
{
    const Region m = monster();
    const long before = allocations;
    Region copy = m;
    Region moved = std::move(copy);
    copy = moved;
    const bool same = copy == m && m.contains(Point{5, 5}) && m.intersects(Rect{0, 0, 5, 5});
    EXPECT_EQ(allocations - before, 0);
    EXPECT_TRUE(same);
}

} // namespace
} // namespace kv::platform
