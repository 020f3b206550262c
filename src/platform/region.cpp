// Regions of the platform's own type, in the standard library alone (no window system's header):
// the same code builds for every window system the game runs on.
//
// A region's rectangles are kept in canonical bands, the form X11's region code and Qt's give
// a pixel set: rows of equal rectangles top to bottom (a band), each band's rectangles left to
// right with a gap between any two, and no two bands that touch with the same columns. Every
// operation here makes that form, so equal pixel sets have equal rectangle lists.
#include "region.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace kv::platform {

namespace {

using Rects = std::vector<Rect>;

// A run of columns, [left, right).
struct Span {
    int left;
    int right;
};

// Appends the rows of a region to a list of rectangles, a row of spans at a time, and keeps
// the bands canonical: a row that continues the band above it with the same columns makes that
// band taller instead of starting one of its own. Rows must come top to bottom, apart or
// touching, each row's spans left to right with gaps between them. What the list held before
// is left as it is; the first row never joins it.
class BandWriter {
public:
    explicit BandWriter(Rects& out) : out_(out) {}

    void beginRow(int top, int bottom)
    {
        rowStart_ = out_.size();
        top_ = top;
        bottom_ = bottom;
    }
    void span(int left, int right) { out_.push_back(Rect::fromEdges(left, top_, right, bottom_)); }
    void endRow()
    {
        const std::size_t count = out_.size() - rowStart_;
        if (count == 0)
            return;
        if (hasBand_ && bandBottom_ == top_ && rowStart_ - bandStart_ == count &&
            sameColumns(bandStart_, rowStart_, count)) {
            for (std::size_t i = bandStart_; i < rowStart_; ++i)
                out_[i].height = bottom_ - out_[i].y;
            out_.resize(rowStart_);
        } else {
            bandStart_ = rowStart_;
            hasBand_ = true;
        }
        bandBottom_ = bottom_;
    }

private:
    bool sameColumns(std::size_t a, std::size_t b, std::size_t count) const
    {
        for (std::size_t i = 0; i < count; ++i)
            if (out_[a + i].x != out_[b + i].x || out_[a + i].width != out_[b + i].width)
                return false;
        return true;
    }

    Rects& out_;
    std::size_t rowStart_ = 0;
    std::size_t bandStart_ = 0;
    bool hasBand_ = false;
    int bandBottom_ = 0;
    int top_ = 0;
    int bottom_ = 0;
};

// One band of a region's rectangles, [begin, end), with every rectangle moved by `at`.
struct Band {
    const Rect* begin;
    const Rect* end;
    int top;
    int bottom;
};

// The bands of a region moved by `at`, one after the other.
class BandCursor {
public:
    BandCursor(std::span<const Rect> rects, Point at)
        : next_(rects.data()), last_(rects.data() + rects.size()), at_(at)
    {
        load();
    }
    bool done() const { return band_.begin == last_; }
    const Band& band() const { return band_; }
    int dx() const { return at_.x; }
    void advance()
    {
        next_ = band_.end;
        load();
    }

private:
    void load()
    {
        band_.begin = next_;
        if (next_ == last_) {
            band_.end = last_;
            band_.top = band_.bottom = INT_MAX;
            return;
        }
        const int y = next_->y;
        const Rect* e = next_ + 1;
        while (e != last_ && e->y == y)
            ++e;
        band_.end = e;
        band_.top = y + at_.y;
        band_.bottom = next_->bottom() + at_.y;
    }

    const Rect* next_;
    const Rect* last_;
    Point at_;
    Band band_{};
};

enum class Op { Union, Intersection, Subtraction, Xor };

constexpr bool keeps(Op op, bool inA, bool inB)
{
    switch (op) {
    case Op::Union:
        return inA || inB;
    case Op::Intersection:
        return inA && inB;
    case Op::Subtraction:
        return inA && !inB;
    case Op::Xor:
        return inA != inB;
    }
    return false;
}

// Writes the spans of one row that op keeps of the spans a (moved by dxA) and b (moved by dxB).
// Both lists run left to right with gaps between their spans; so do the spans written.
void combineRow(Op op, const Rect* a, const Rect* aEnd, int dxA, const Rect* b, const Rect* bEnd,
                int dxB, BandWriter& out)
{
    if (b == bEnd) {
        if (keeps(op, true, false))
            for (; a != aEnd; ++a)
                out.span(a->x + dxA, a->right() + dxA);
        return;
    }
    if (a == aEnd) {
        if (keeps(op, false, true))
            for (; b != bEnd; ++b)
                out.span(b->x + dxB, b->right() + dxB);
        return;
    }
    // Walk the edges of both lists left to right; each edge turns its list's inside on or off.
    bool inA = false, inB = false, in = false;
    int start = 0;
    while (a != aEnd || b != bEnd) {
        const int xa = a == aEnd ? INT_MAX : (inA ? a->right() : a->x) + dxA;
        const int xb = b == bEnd ? INT_MAX : (inB ? b->right() : b->x) + dxB;
        const int x = std::min(xa, xb);
        if (xa == x) {
            if (inA)
                ++a;
            inA = !inA;
        }
        if (xb == x) {
            if (inB)
                ++b;
            inB = !inB;
        }
        const bool now = keeps(op, inA, inB);
        if (now != in) {
            if (now)
                start = x;
            else
                out.span(start, x);
            in = now;
        }
    }
}

// Appends to out the canonical bands of op(a moved by atA, b moved by atB).
void combine(Op op, std::span<const Rect> a, Point atA, std::span<const Rect> b, Point atB,
             Rects& out)
{
    BandWriter writer(out);
    BandCursor ca(a, atA), cb(b, atB);
    int y = std::min(ca.band().top, cb.band().top);
    while (!ca.done() || !cb.done()) {
        if (op == Op::Intersection && (ca.done() || cb.done()))
            return;
        if (op == Op::Subtraction && ca.done())
            return;
        const Band& ba = ca.band();
        const Band& bb = cb.band();
        y = std::max(y, std::min(ba.top, bb.top));
        const bool inA = ba.top <= y;
        const bool inB = bb.top <= y;
        const int next = std::min(inA ? ba.bottom : ba.top, inB ? bb.bottom : bb.top);
        if (keeps(op, inA, inB) || (inA && inB)) {
            writer.beginRow(y, next);
            combineRow(op, inA ? ba.begin : ba.end, ba.end, ca.dx(), inB ? bb.begin : bb.end,
                       bb.end, cb.dx(), writer);
            writer.endRow();
        }
        y = next;
        if (inA && ba.bottom == y)
            ca.advance();
        if (inB && bb.bottom == y)
            cb.advance();
    }
}

// Calls f(top, bottom, left, right) for each piece of a ∩ (b moved by at), rows top to bottom
// and pieces of a row left to right, until f returns false. The rows are those of the bands
// of both regions, not joined; nothing is allocated.
template <class F>
void forEachCommonPiece(std::span<const Rect> a, std::span<const Rect> b, Point at, F f)
{
    BandCursor ca(a, {}), cb(b, at);
    while (!ca.done() && !cb.done()) {
        const Band& ba = ca.band();
        const Band& bb = cb.band();
        if (ba.bottom <= bb.top) {
            ca.advance();
            continue;
        }
        if (bb.bottom <= ba.top) {
            cb.advance();
            continue;
        }
        const int top = std::max(ba.top, bb.top);
        const int bottom = std::min(ba.bottom, bb.bottom);
        const Rect* p = ba.begin;
        const Rect* q = bb.begin;
        while (p != ba.end && q != bb.end) {
            const int left = std::max(p->x, q->x + at.x);
            const int right = std::min(p->right(), q->right() + at.x);
            if (left < right && !f(top, bottom, left, right))
                return;
            if (p->right() < q->right() + at.x)
                ++p;
            else
                ++q;
        }
        if (ba.bottom == bottom)
            ca.advance();
        if (bb.bottom == bottom)
            cb.advance();
    }
}

Rect boundsOf(std::span<const Rect> rects)
{
    if (rects.empty())
        return {};
    int left = INT_MAX, right = INT_MIN;
    for (const Rect& r : rects) {
        left = std::min(left, r.x);
        right = std::max(right, r.right());
    }
    return Rect::fromEdges(left, rects.front().y, right, rects.back().bottom());
}

// The rectangles an operation writes before they become a region's own.
Rects& scratch()
{
    thread_local Rects rects;
    rects.clear();
    return rects;
}

// Integer division rounding down, for a positive divisor.
int floorDiv(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

} // namespace

Region::Region(const Rect& r)
{
    if (r.isEmpty())
        return;
    bands_ = std::make_shared<std::vector<Rect>>(1, r);
    count_ = 1;
    bounds_ = r;
}

Region Region::fromBands(std::span<const Rect> bands)
{
    Region region;
    if (bands.empty())
        return region;
    region.bands_ = std::make_shared<std::vector<Rect>>(bands.begin(), bands.end());
    region.count_ = bands.size();
    region.bounds_ = boundsOf(bands);
    return region;
}

Region Region::fromRects(std::span<const Rect> rects)
{
    thread_local Rects sorted;
    thread_local std::vector<int> edges;
    thread_local Rects active;
    thread_local std::vector<Span> spans;
    sorted.clear();
    edges.clear();
    active.clear();
    for (const Rect& r : rects)
        if (!r.isEmpty()) {
            sorted.push_back(r);
            edges.push_back(r.top());
            edges.push_back(r.bottom());
        }
    std::sort(sorted.begin(), sorted.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    // Between two neighbouring edges the rectangles that cover the rows stay the same: their
    // columns, joined, make a row of the region.
    Rects& out = scratch();
    BandWriter writer(out);
    std::size_t next = 0;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const int top = edges[k];
        const int bottom = edges[k + 1];
        std::erase_if(active, [top](const Rect& r) { return r.bottom() <= top; });
        for (; next < sorted.size() && sorted[next].y == top; ++next)
            active.push_back(sorted[next]);
        if (active.empty())
            continue;
        spans.clear();
        for (const Rect& r : active)
            spans.push_back({r.x, r.right()});
        std::sort(spans.begin(), spans.end(),
                  [](const Span& a, const Span& b) { return a.left < b.left; });
        writer.beginRow(top, bottom);
        Span run = spans.front();
        for (const Span& s : spans) {
            if (s.left <= run.right) {
                run.right = std::max(run.right, s.right);
            } else {
                writer.span(run.left, run.right);
                run = s;
            }
        }
        writer.span(run.left, run.right);
        writer.endRow();
    }
    return fromBands(out);
}

Region Region::polygon(std::span<const Point> points, PolyFillMode mode)
{
    // The scan conversion of X11's polygon regions, which Qt's are too. Each edge that is not
    // level crosses the rows from its upper end's row down to the row before its lower end's;
    // on the row k below its upper end (x1, y1) it stands at x1 + ceil(k * dx / dy), stepped
    // exactly row by row. A row's pixels are those from a crossing up to the column before the
    // next crossing that closes what it opened: the next one under ALTERNATE; under WINDING
    // the one where the edges' directions, counted from the left, add up to nothing again.
    if (points.size() < 3)
        return {};
    // Four corners of a rectangle, the first perhaps repeated as a fifth: that rectangle, of
    // any height (what scan conversion would give, without the limit below).
    const std::size_t n = points.size();
    if (n == 4 || (n == 5 && points[4] == points[0])) {
        const Point p0 = points[0], p1 = points[1], p2 = points[2], p3 = points[3];
        if ((p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x) ||
            (p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y))
            return Region(Rect::fromEdges(std::min(p0.x, p2.x), std::min(p0.y, p2.y),
                                          std::max(p0.x, p2.x), std::max(p0.y, p2.y)));
    }
    struct Edge {
        int top, bottom; // the rows it crosses, [top, bottom)
        int x;           // where it crosses the current row
        int step;        // floor(dx / dy)
        int rest;        // dx - step * dy, in [0, dy)
        int dy;
        int remainder; // k * rest modulo dy, on the k-th row
        int direction; // +1 downwards in the points' order, -1 upwards
        int xAt() const { return x + (remainder > 0 ? 1 : 0); }
    };
    thread_local std::vector<Edge> edges;
    thread_local std::vector<Edge> active;
    edges.clear();
    active.clear();
    int top = INT_MAX, bottom = INT_MIN;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point from = points[i == 0 ? points.size() - 1 : i - 1];
        const Point to = points[i];
        if (from.y == to.y)
            continue;
        const bool down = from.y < to.y;
        const Point upper = down ? from : to;
        const Point lower = down ? to : from;
        const int dy = lower.y - upper.y;
        const int dx = lower.x - upper.x;
        const int step = floorDiv(dx, dy);
        edges.push_back({upper.y, lower.y, upper.x, step, dx - step * dy, dy, 0, down ? 1 : -1});
        top = std::min(top, upper.y);
        bottom = std::max(bottom, lower.y);
    }
    // Like X11's and Qt's, no region for a polygon taller than this many rows.
    constexpr std::int64_t kMostRows = 100000;
    if (edges.empty() || std::int64_t(bottom) - top > kMostRows)
        return {};
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.top < b.top; });

    Rects& out = scratch();
    BandWriter writer(out);
    std::size_t next = 0;
    for (int y = top; y < bottom; ++y) {
        std::erase_if(active, [y](const Edge& e) { return e.bottom <= y; });
        for (; next < edges.size() && edges[next].top == y; ++next)
            active.push_back(edges[next]);
        // From one row to the next the edges change order only where they cross.
        for (std::size_t i = 1; i < active.size(); ++i)
            for (std::size_t j = i; j > 0 && active[j].xAt() < active[j - 1].xAt(); --j)
                std::swap(active[j], active[j - 1]);

        writer.beginRow(y, y + 1);
        bool pending = false; // a span is held back, as the next may touch it
        int spanLeft = 0, spanRight = 0;
        int winding = 0, openedAt = 0;
        bool odd = false;
        for (Edge& e : active) {
            const int x = e.xAt();
            const bool wasIn = mode == WINDING ? winding != 0 : odd;
            winding += e.direction;
            odd = !odd;
            const bool isIn = mode == WINDING ? winding != 0 : odd;
            if (isIn && !wasIn) {
                openedAt = x;
            } else if (!isIn && wasIn && openedAt < x) {
                if (pending && spanRight == openedAt) {
                    spanRight = x;
                } else {
                    if (pending)
                        writer.span(spanLeft, spanRight);
                    spanLeft = openedAt;
                    spanRight = x;
                    pending = true;
                }
            }
            e.x += e.step;
            e.remainder += e.rest;
            if (e.remainder >= e.dy) {
                e.remainder -= e.dy;
                ++e.x;
            }
        }
        if (pending)
            writer.span(spanLeft, spanRight);
        writer.endRow();
    }
    return fromBands(out);
}

std::span<const Rect> Region::rects() const
{
    if (!bands_)
        return {};
    return {bands_->data(), count_};
}

bool Region::contains(Point p) const
{
    if (!bounds_.contains(p))
        return false;
    const std::span<const Rect> all = rects();
    // The first rectangle of the band holding row p.y, if any band does.
    auto r = std::partition_point(all.begin(), all.end(),
                                  [&](const Rect& q) { return q.bottom() <= p.y; });
    if (r == all.end() || r->y > p.y)
        return false;
    const int bandTop = r->y;
    auto bandEnd =
        std::partition_point(r, all.end(), [&](const Rect& q) { return q.y == bandTop; });
    auto s = std::partition_point(r, bandEnd, [&](const Rect& q) { return q.right() <= p.x; });
    return s != bandEnd && s->x <= p.x;
}

bool Region::contains(const Rect& r) const
{
    if (r.isEmpty())
        return true;
    if (!bounds_.contains(r))
        return false;
    const std::span<const Rect> all = rects();
    auto q = std::partition_point(all.begin(), all.end(),
                                  [&](const Rect& s) { return s.bottom() <= r.y; });
    // Each band from row r.y down must follow the one before and hold r's columns in one piece.
    int covered = r.y;
    while (q != all.end() && covered < r.bottom()) {
        if (q->y > covered)
            return false;
        const int bandTop = q->y;
        bool holds = false;
        for (; q != all.end() && q->y == bandTop; ++q)
            holds = holds || (q->x <= r.x && q->right() >= r.right());
        if (!holds)
            return false;
        covered = q[-1].bottom();
    }
    return covered >= r.bottom();
}

bool Region::intersects(const Rect& r) const
{
    if (!bounds_.intersects(r))
        return false;
    const std::span<const Rect> all = rects();
    auto q = std::partition_point(all.begin(), all.end(),
                                  [&](const Rect& s) { return s.bottom() <= r.y; });
    for (; q != all.end() && q->y < r.bottom(); ++q)
        if (q->intersects(r))
            return true;
    return false;
}

bool Region::intersects(const Region& r) const
{
    if (!bounds_.intersects(r.bounds_))
        return false;
    bool found = false;
    forEachCommonPiece(rects(), r.rects(), {}, [&](int, int, int, int) {
        found = true;
        return false;
    });
    return found;
}

Region Region::translated(Point by) const
{
    Region moved = *this;
    moved.translate(by);
    return moved;
}

void Region::translate(Point by)
{
    if (by.isNull() || !bands_)
        return;
    bounds_ = bounds_.translated(by);
    if (bands_.use_count() == 1) {
        // No other region shares them: they are moved where they are. They were made as a
        // vector of the region's own, not a constant one, so they may be changed.
        auto& own = const_cast<std::vector<Rect>&>(*bands_);
        for (Rect& r : own)
            r = r.translated(by);
        return;
    }
    auto moved = std::make_shared<std::vector<Rect>>(bands_->begin(), bands_->end());
    for (Rect& r : *moved)
        r = r.translated(by);
    bands_ = std::move(moved);
}

Region Region::united(const Region& r) const
{
    if (r.isEmpty() || bands_ == r.bands_)
        return *this;
    if (isEmpty())
        return r;
    if (bounds_.contains(r.bounds_) && r.count_ == 1 && contains(r.bounds_))
        return *this;
    if (r.bounds_.contains(bounds_) && count_ == 1 && r.contains(bounds_))
        return r;
    Rects& out = scratch();
    combine(Op::Union, rects(), {}, r.rects(), {}, out);
    return fromBands(out);
}

Region Region::intersected(const Region& r) const
{
    if (!bounds_.intersects(r.bounds_))
        return {};
    if (bands_ == r.bands_)
        return *this;
    Rects& out = scratch();
    combine(Op::Intersection, rects(), {}, r.rects(), {}, out);
    return fromBands(out);
}

Region Region::subtracted(const Region& r) const
{
    if (!bounds_.intersects(r.bounds_))
        return *this;
    if (bands_ == r.bands_)
        return {};
    Rects& out = scratch();
    combine(Op::Subtraction, rects(), {}, r.rects(), {}, out);
    return fromBands(out);
}

Region Region::xored(const Region& r) const
{
    if (r.isEmpty())
        return *this;
    if (isEmpty())
        return r;
    if (bands_ == r.bands_)
        return {};
    Rects& out = scratch();
    combine(Op::Xor, rects(), {}, r.rects(), {}, out);
    return fromBands(out);
}

bool Region::operator==(const Region& r) const
{
    if (count_ != r.count_)
        return false;
    if (bands_ == r.bands_)
        return true;
    const std::span<const Rect> a = rects(), b = r.rects();
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

RegionKind intersectionKind(const Region& a, const Region& b, Point bAt)
{
    if (!a.boundingRect().intersects(b.boundingRect().translated(bAt)))
        return NULLREGION;
    // One rectangle when every piece is the first one's columns and each row follows the one
    // before: in canonical bands such rows are one band of one rectangle.
    bool any = false, several = false;
    int left = 0, right = 0, rowTop = 0, reached = 0;
    forEachCommonPiece(a.rects(), b.rects(), bAt, [&](int top, int bottom, int l, int r) {
        if (!any) {
            any = true;
            left = l;
            right = r;
            rowTop = top;
            reached = bottom;
            return true;
        }
        if (top == rowTop || top != reached || l != left || r != right) {
            several = true;
            return false;
        }
        rowTop = top;
        reached = bottom;
        return true;
    });
    return !any ? NULLREGION : several ? COMPLEXREGION : SIMPLEREGION;
}

namespace {

// One region to join, moved to its place.
struct Placed {
    std::span<const Rect> rects;
    Point at;
};

// Appends to out the bands of the union of the regions, joined two by two like the leaves of
// a balanced tree; the list of regions is used.
//
// Each join of a level writes into a buffer of its own place (the level's parity and the left
// one's index): what the level before wrote lies in the other parity's buffers, and a buffer
// that the level reads is never the one it writes. So each buffer always serves the same join
// and keeps the memory that join needed before: a frame like one already seen allocates nothing.
void joinPairwise(std::vector<Placed>& items, Rects& out)
{
    thread_local std::vector<Rects> joined[2];
    const std::size_t n = items.size();
    if (n == 1) {
        for (const Rect& r : items[0].rects)
            out.push_back(r.translated(items[0].at));
        return;
    }
    for (std::vector<Rects>& level : joined)
        if (level.size() < n)
            level.resize(n);
    int parity = 0;
    for (std::size_t step = 1; step < n; step *= 2, parity ^= 1)
        for (std::size_t i = 0; i + step < n; i += 2 * step) {
            const bool last = i == 0 && 2 * step >= n;
            Rects& target = last ? out : joined[parity][i];
            if (!last)
                target.clear();
            combine(Op::Union, items[i].rects, items[i].at, items[i + step].rects,
                    items[i + step].at, target);
            items[i] = {target, {}};
        }
}

} // namespace

void unionRects(const std::vector<PlacedRegion>& regions, std::vector<Rect>& rects)
{
    // A frame's sprites mostly lie apart from one another: regions whose rows neither meet nor
    // touch keep their bands as they are, and their union is their rectangles one after the
    // other, top to bottom, each moved to its place. Only the regions whose rows meet or touch
    // are joined; that makes the very bands a join of them all would make.
    struct Piece {
        int top, bottom;
        const PlacedRegion* placed;
    };
    thread_local std::vector<Piece> pieces;
    thread_local std::vector<Placed> group;
    rects.clear();
    pieces.clear();
    for (const PlacedRegion& r : regions)
        if (!r.region.isEmpty()) {
            const Rect bounds = r.region.boundingRect().translated(r.at);
            pieces.push_back({bounds.top(), bounds.bottom(), &r});
        }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.top < b.top; });
    for (std::size_t i = 0; i < pieces.size();) {
        const std::size_t first = i;
        int bottom = pieces[i].bottom;
        for (++i; i < pieces.size() && pieces[i].top <= bottom; ++i)
            bottom = std::max(bottom, pieces[i].bottom);
        if (i - first == 1) {
            const PlacedRegion& alone = *pieces[first].placed;
            for (const Rect& r : alone.region.rects())
                rects.push_back(r.translated(alone.at));
            continue;
        }
        group.clear();
        for (std::size_t k = first; k < i; ++k)
            group.push_back({pieces[k].placed->region.rects(), pieces[k].placed->at});
        joinPairwise(group, rects);
    }
    pieces.clear();
    group.clear();
}

Region unionOfRegions(std::vector<PlacedRegion>& regions)
{
    Region all;
    std::size_t nonEmpty = 0;
    PlacedRegion* only = nullptr;
    for (PlacedRegion& r : regions)
        if (!r.region.isEmpty()) {
            ++nonEmpty;
            only = &r;
        }
    if (nonEmpty == 1) {
        all = std::move(only->region);
        all.translate(only->at);
    } else if (nonEmpty > 1) {
        thread_local Rects rects;
        unionRects(regions, rects);
        all = Region::fromBands(rects);
    }
    regions.clear();
    return all;
}

Region unionOfRegions(std::vector<Region>& regions)
{
    thread_local std::vector<PlacedRegion> placed;
    placed.clear();
    for (Region& r : regions)
        placed.push_back({std::move(r), {}});
    regions.clear();
    return unionOfRegions(placed);
}

} // namespace kv::platform
