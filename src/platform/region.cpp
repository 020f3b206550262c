#include "region.h"

#include <QPolygon>

#include <algorithm>
#include <utility>

namespace kv::platform {

RegionKind regionKind(const QRegion& region)
{
    const int n = region.rectCount();
    if (n == 0)
        return NULLREGION;
    return n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

QRegion createPolygonRgn(const std::vector<QPoint>& points, PolyFillMode mode)
{
    QPolygon polygon;
    for (const QPoint& p : points)
        polygon << p;
    return QRegion(polygon, mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
}

QRegion unionOfRects(const std::vector<QRect>& rects)
{
    // Kept between calls: a frame makes one of these, and its sizes hardly change.
    thread_local std::vector<QRect> byTop, active;
    thread_local std::vector<int> edges;
    thread_local std::vector<std::pair<int, int>> spans, previous;
    thread_local std::vector<QRect> out;
    byTop.clear();
    edges.clear();
    out.clear();
    for (const QRect& r : rects) {
        if (r.isEmpty())
            continue;
        byTop.push_back(r);
        edges.push_back(r.top());
        edges.push_back(r.bottom() + 1);
    }
    std::sort(byTop.begin(), byTop.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // A sweep from the top: the rectangles that cover the band between two edges.
    active.clear();
    std::size_t next = 0;
    previous.clear();
    std::size_t previousFrom = 0; // where the last band's rectangles start in out
    int previousBottom = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const int top = edges[e], bottom = edges[e + 1];
        std::erase_if(active, [top](const QRect& r) { return r.bottom() + 1 <= top; });
        while (next < byTop.size() && byTop[next].top() <= top)
            active.push_back(byTop[next++]);
        if (active.empty()) {
            previous.clear();
            continue;
        }
        spans.clear();
        for (const QRect& r : active)
            spans.emplace_back(r.left(), r.right() + 1);
        std::sort(spans.begin(), spans.end());
        // Spans that overlap or touch are one.
        std::size_t n = 0;
        for (std::size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].first <= spans[n].second)
                spans[n].second = std::max(spans[n].second, spans[i].second);
            else
                spans[++n] = spans[i];
        }
        spans.resize(n + 1);
        // A band right below one with the same spans makes it taller, as a region keeps it.
        if (!previous.empty() && previousBottom == top && spans == previous) {
            for (std::size_t i = previousFrom; i < out.size(); ++i)
                out[i].setBottom(bottom - 1);
        } else {
            previousFrom = out.size();
            for (const auto& [left, right] : spans)
                out.emplace_back(left, top, right - left, bottom - top);
            previous = spans;
        }
        previousBottom = bottom;
    }
    QRegion region;
    region.setRects(out.data(), static_cast<int>(out.size()));
    return region;
}

} // namespace kv::platform
