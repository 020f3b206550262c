// The frame's region work in the platform's own regions beside Qt's: the union of a frame's
// eight sprites (seven monsters and the cursor, the game's own shapes), as rectangles and as a
// region, and the overlap test's question, the kind of two sprites' intersection. Sprites lie
// over a 1280 x 800 screen as the game scatters them, or crowded together so that they meet.
//
//   bench_region [--benchmark_filter=REGEX] [other Google Benchmark options]
#include "platform/region.h"
#include "support/qt_region_union.h"
#include "toolkit/shape_data.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using kv::platform::PlacedRegion;
using kv::platform::Point;
using kv::platform::Rect;
using kv::platform::Region;
using kv::test::PlacedQRegion;

std::vector<Rect> shapeRects(int id)
{
    const auto& shape = kv::toolkit::builtInShapeData().at(std::size_t(id));
    std::vector<Rect> rects;
    for (std::uint32_t i = 0; i < shape.rdh.nCount; ++i) {
        const auto& r = shape.rects[i];
        rects.push_back(Rect::fromEdges(r.left, r.top, r.right, r.bottom));
    }
    return rects;
}

Region regionOf(int id)
{
    return Region::fromRects(shapeRects(id));
}

QRegion qregionOf(int id)
{
    QRegion r;
    for (const Rect& rect : shapeRects(id))
        r += QRect(rect.x, rect.y, rect.width, rect.height);
    return r;
}

constexpr int kFrames = 64;
constexpr int kSprites = 8;

struct Frames {
    std::vector<std::vector<PlacedRegion>> ours;
    std::vector<std::vector<PlacedQRegion>> qt;
};

// Frames of seven monsters and the cursor; `spread` the side of the square they lie in.
Frames makeFrames(int width, int height, unsigned seed)
{
    const Region shapes[] = {regionOf(kv::toolkit::kShapeMonster),
                             regionOf(kv::toolkit::kShapeCursor)};
    const QRegion qtShapes[] = {qregionOf(kv::toolkit::kShapeMonster),
                                qregionOf(kv::toolkit::kShapeCursor)};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(0, width), y(0, height);
    Frames frames;
    for (int f = 0; f < kFrames; ++f) {
        frames.ours.emplace_back();
        frames.qt.emplace_back();
        for (int s = 0; s < kSprites; ++s) {
            const int which = s == kSprites - 1 ? 1 : 0;
            const Point at{x(random), y(random)};
            frames.ours.back().push_back({shapes[which], at});
            frames.qt.back().push_back({qtShapes[which], QPoint(at.x, at.y)});
        }
    }
    // The two give the same rectangles (the form tests check this on many more frames).
    std::vector<Rect> rects;
    std::vector<QRect> qtRects;
    for (int f = 0; f < kFrames; ++f) {
        kv::platform::unionRects(frames.ours[std::size_t(f)], rects);
        kv::test::unionQRects(frames.qt[std::size_t(f)], qtRects);
        bool same = rects.size() == qtRects.size();
        for (std::size_t i = 0; same && i < rects.size(); ++i)
            same = QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height) == qtRects[i];
        if (!same) {
            std::fprintf(stderr, "frame %d: the unions differ\n", f);
            std::abort();
        }
    }
    return frames;
}

const Frames& scattered()
{
    static const Frames frames = makeFrames(1280 - 16, 800 - 16, 1);
    return frames;
}
const Frames& crowded()
{
    static const Frames frames = makeFrames(40, 40, 2);
    return frames;
}

// ---- The frame's union as rectangles (what the SHAPE request sends) --------------------------

void unionRectsOurs(benchmark::State& state, const Frames& frames)
{
    std::vector<Rect> rects;
    std::size_t f = 0, total = 0;
    for (auto _ : state) {
        kv::platform::unionRects(frames.ours[f], rects);
        benchmark::DoNotOptimize(rects.data());
        total += rects.size();
        f = (f + 1) % kFrames;
    }
    state.counters["rects"] = double(total) / double(state.iterations());
}
void unionRectsQt(benchmark::State& state, const Frames& frames)
{
    std::vector<QRect> rects;
    std::size_t f = 0, total = 0;
    for (auto _ : state) {
        kv::test::unionQRects(frames.qt[f], rects);
        benchmark::DoNotOptimize(rects.data());
        total += rects.size();
        f = (f + 1) % kFrames;
    }
    state.counters["rects"] = double(total) / double(state.iterations());
}

// ---- The frame's union as a region (what the window's region keeps) ----------------------------

void unionRegionOurs(benchmark::State& state, const Frames& frames)
{
    std::vector<PlacedRegion> list;
    std::size_t f = 0;
    for (auto _ : state) {
        list.assign(frames.ours[f].begin(), frames.ours[f].end());
        const Region all = kv::platform::unionOfRegions(list);
        benchmark::DoNotOptimize(all.rects().data());
        f = (f + 1) % kFrames;
    }
}
void unionRegionQt(benchmark::State& state, const Frames& frames)
{
    std::vector<PlacedQRegion> list;
    std::size_t f = 0;
    for (auto _ : state) {
        list.assign(frames.qt[f].begin(), frames.qt[f].end());
        const QRegion all = kv::test::unionOfQRegions(list);
        benchmark::DoNotOptimize(all.begin());
        f = (f + 1) % kFrames;
    }
}

BENCHMARK_CAPTURE(unionRectsOurs, scattered, scattered());
BENCHMARK_CAPTURE(unionRectsQt, scattered, scattered());
BENCHMARK_CAPTURE(unionRectsOurs, crowded, crowded());
BENCHMARK_CAPTURE(unionRectsQt, crowded, crowded());
BENCHMARK_CAPTURE(unionRegionOurs, scattered, scattered());
BENCHMARK_CAPTURE(unionRegionQt, scattered, scattered());
BENCHMARK_CAPTURE(unionRegionOurs, crowded, crowded());
BENCHMARK_CAPTURE(unionRegionQt, crowded, crowded());

// ---- The overlap test: the kind of a monster's and the cursor's intersection ------------------

// Places of the cursor relative to a monster: `reach` 0 puts it far off (bounds apart), else
// within reach pixels, where they mostly meet.
std::vector<Point> places(int reach)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> d(-reach, reach);
    std::vector<Point> out;
    for (int i = 0; i < 256; ++i)
        out.push_back(reach == 0 ? Point{300 + i, 200} : Point{d(random), d(random)});
    return out;
}

void intersectionKindOurs(benchmark::State& state)
{
    const Region monster = regionOf(kv::toolkit::kShapeMonster);
    const Region cursor = regionOf(kv::toolkit::kShapeCursor);
    const std::vector<Point> at = places(int(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kv::platform::intersectionKind(monster, cursor, at[i]));
        i = (i + 1) % at.size();
    }
}
void intersectionKindQt(benchmark::State& state)
{
    const QRegion monster = qregionOf(kv::toolkit::kShapeMonster);
    const QRegion cursor = qregionOf(kv::toolkit::kShapeCursor);
    const std::vector<Point> at = places(int(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        // What the overlap test does with Qt: the bounds first, then the intersection made.
        const QPoint offset(at[i].x, at[i].y);
        kv::platform::RegionKind kind = kv::platform::NULLREGION;
        if (monster.boundingRect().intersects(cursor.boundingRect().translated(offset)))
            kind = kv::test::qregionKind(monster & cursor.translated(offset));
        benchmark::DoNotOptimize(kind);
        i = (i + 1) % at.size();
    }
}
// 0: bounds apart; 12: near, mostly overlapping.
BENCHMARK(intersectionKindOurs)->Arg(0)->Arg(12);
BENCHMARK(intersectionKindQt)->Arg(0)->Arg(12);

// ---- A copy kept in a list --------------------------------------------------------------------

void copyOurs(benchmark::State& state)
{
    const Region monster = regionOf(kv::toolkit::kShapeMonster);
    for (auto _ : state) {
        Region copy = monster;
        benchmark::DoNotOptimize(copy.rects().data());
    }
}
void copyQt(benchmark::State& state)
{
    const QRegion monster = qregionOf(kv::toolkit::kShapeMonster);
    for (auto _ : state) {
        QRegion copy = monster;
        benchmark::DoNotOptimize(copy.begin());
    }
}
BENCHMARK(copyOurs);
BENCHMARK(copyQt);

} // namespace

BENCHMARK_MAIN();
