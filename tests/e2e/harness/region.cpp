/*
 * Builds pixel regions from rectangles, combines them as sets, answers questions about them and
 * prints them. Both the rectangle-list constructor and combine cut the plane at the y edges of
 * their inputs, work out the spans of each strip and hand the strips, top to bottom, to
 * appendBand. It drops empty strips and fuses equal neighbours, and the binary searches and the
 * defaulted equality depend on that normal form. Union, intersection, subtraction and the
 * region-to-region tests all go through combine.
 */
#include "harness/region.h"

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>

namespace kv::e2e {

Rect Rect::intersected(const Rect& o) const
{
    const int x0 = std::max(x, o.x);
    const int y0 = std::max(y, o.y);
    const int x1 = std::min(right(), o.right());
    const int y1 = std::min(bottom(), o.bottom());
    // Edges are half-open, so rectangles that only touch share nothing: columns 0..10 and 10..15
    // give x0 = x1 = 10 and a default, empty Rect.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

using Spans = std::vector<std::pair<int, int>>;

// Spans must arrive in ascending x0, as only the last one is looked at. Touching spans join too:
// [0,5) then [5,9) becomes [0,9). The max keeps a nested span from shortening its host: [0,10)
// then [2,4) stays [0,10).
void addMerged(Spans& spans, int x0, int x1)
{
    if (!spans.empty() && spans.back().second >= x0)
        spans.back().second = std::max(spans.back().second, x1);
    else
        spans.emplace_back(x0, x1);
}

bool spansContain(const Spans& spans, int x)
{
    // Finds the first span starting right of x; the one before it is the only span that can hold
    // x.
    auto it = std::upper_bound(spans.begin(), spans.end(), x,
                               [](int v, const std::pair<int, int>& s) { return v < s.first; });
    return it != spans.begin() && x < std::prev(it)->second;
}

} // namespace

Region::Region(const Rect& r) : Region(std::vector<Rect>{r}) {}

Region::Region(const std::vector<Rect>& rects)
{
    std::vector<int> ys;
    for (const Rect& r : rects) {
        if (!r.empty()) {
            ys.push_back(r.y);
            ys.push_back(r.bottom());
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // No rectangle starts or ends inside a strip, so each covers it wholly or not at all. Rows
    // 0..10 and 5..15 give the strips 0..5, 5..10 and 10..15.
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const int y0 = ys[i];
        const int y1 = ys[i + 1];
        Spans raw;
        for (const Rect& r : rects)
            if (!r.empty() && r.y <= y0 && r.bottom() >= y1)
                raw.emplace_back(r.x, r.right());
        std::sort(raw.begin(), raw.end());
        Spans spans;
        for (const auto& [x0, x1] : raw)
            addMerged(spans, x0, x1);
        appendBand(y0, y1, std::move(spans));
    }
}

void Region::appendBand(int y0, int y1, std::vector<std::pair<int, int>> spans)
{
    if (spans.empty() || y1 <= y0)
        return;
    // Strips must come in ascending y. A skipped empty strip leaves a gap, so equal spans alone
    // are not enough to merge: the bands must also meet.
    if (!bands_.empty() && bands_.back().y1 == y0 && bands_.back().spans == spans) {
        bands_.back().y1 = y1;
        return;
    }
    bands_.push_back({y0, y1, std::move(spans)});
}

const Region::Band* Region::bandAt(int y) const
{
    auto it = std::upper_bound(bands_.begin(), bands_.end(), y,
                               [](int v, const Band& b) { return v < b.y0; });
    if (it == bands_.begin())
        return nullptr;
    --it;
    // The band found starts at or above y but may end before it, when y falls in a gap or below
    // the last band.
    return y < it->y1 ? &*it : nullptr;
}

Region Region::combine(const Region& a, const Region& b, Op op)
{
    std::vector<int> ys;
    for (const Region* r : {&a, &b})
        for (const Band& band : r->bands_) {
            ys.push_back(band.y0);
            ys.push_back(band.y1);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    static const Spans none;
    Region out;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        // Every band edge of both regions is a cut, so the strip's top row speaks for all its
        // rows.
        const Band* ba = a.bandAt(ys[i]);
        const Band* bb = b.bandAt(ys[i]);
        const Spans& sa = ba ? ba->spans : none;
        const Spans& sb = bb ? bb->spans : none;
        std::vector<int> xs;
        for (const Spans* s : {&sa, &sb})
            for (const auto& [x0, x1] : *s) {
                xs.push_back(x0);
                xs.push_back(x1);
            }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        Spans spans;
        for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
            // Likewise the left column speaks for the whole piece. Subtracting [4,6) from [0,10)
            // cuts at 0, 4, 6, 10 and keeps [0,4) and [6,10); a union keeps all three pieces,
            // which addMerged joins back into [0,10).
            const bool inA = spansContain(sa, xs[j]);
            const bool inB = spansContain(sb, xs[j]);
            const bool in = op == Op::Union       ? (inA || inB)
                            : op == Op::Intersect ? (inA && inB)
                                                  : (inA && !inB);
            if (in)
                addMerged(spans, xs[j], xs[j + 1]);
        }
        out.appendBand(ys[i], ys[i + 1], std::move(spans));
    }
    return out;
}

long long Region::area() const
{
    // Bands and spans are disjoint, so no pixel is counted twice. The height is widened before
    // multiplying, so a large product does not overflow int.
    long long total = 0;
    for (const Band& b : bands_)
        for (const auto& [x0, x1] : b.spans)
            total += static_cast<long long>(b.y1 - b.y0) * (x1 - x0);
    return total;
}

Rect Region::bounds() const
{
    if (bands_.empty())
        return {};
    int x0 = INT_MAX;
    int x1 = INT_MIN;
    for (const Band& b : bands_) {
        // appendBand stores no band without spans, so front and back exist, and being sorted they
        // hold the band's extremes.
        x0 = std::min(x0, b.spans.front().first);
        x1 = std::max(x1, b.spans.back().second);
    }
    return {x0, bands_.front().y0, x1 - x0, bands_.back().y1 - bands_.front().y0};
}

bool Region::contains(int x, int y) const
{
    const Band* b = bandAt(y);
    return b && spansContain(b->spans, x);
}

bool Region::contains(const Region& other) const
{
    // An empty region is therefore contained in every region.
    return other.subtracted(*this).empty();
}
bool Region::intersects(const Region& other) const
{
    return !intersected(other).empty();
}
Region Region::united(const Region& other) const
{
    return combine(*this, other, Op::Union);
}
Region Region::intersected(const Region& other) const
{
    return combine(*this, other, Op::Intersect);
}
Region Region::subtracted(const Region& other) const
{
    return combine(*this, other, Op::Subtract);
}

Region Region::translated(int dx, int dy) const
{
    Region out = *this;
    // Moving everything by the same amount keeps order and gaps, so the result needs no new
    // normalising.
    for (Band& b : out.bands_) {
        b.y0 += dy;
        b.y1 += dy;
        for (auto& [x0, x1] : b.spans) {
            x0 += dx;
            x1 += dx;
        }
    }
    return out;
}

std::vector<Rect> Region::rects() const
{
    std::vector<Rect> out;
    for (const Band& b : bands_)
        for (const auto& [x0, x1] : b.spans)
            out.push_back({x0, b.y0, x1 - x0, b.y1 - b.y0});
    return out;
}

std::ostream& operator<<(std::ostream& os, const Point& p)
{
    return os << "(" << p.x << "," << p.y << ")";
}

std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    // A negative offset brings its own minus sign, giving for example 10x20+5-3.
    return os << r.w << "x" << r.h << (r.x < 0 ? "" : "+") << r.x << (r.y < 0 ? "" : "+") << r.y;
}

std::ostream& operator<<(std::ostream& os, const Region& r)
{
    os << "{";
    const char* sep = "";
    for (const Rect& rect : r.rects()) {
        os << sep << rect;
        sep = ", ";
    }
    return os << "}";
}

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    static const char* digits = "0123456789abcdef";
    std::string s = "#";
    // Takes six hex digits from the highest down, keeping leading zeros: red 0, green 10, blue 255
    // prints as #000aff.
    for (int shift = 20; shift >= 0; shift -= 4)
        s += digits[(c.hex() >> shift) & 0xf];
    return os << s;
}

long Image::count(Rgb colour) const
{
    return static_cast<long>(std::count(pixels.begin(), pixels.end(), colour));
}

} // namespace kv::e2e
