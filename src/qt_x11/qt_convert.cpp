/*
 * Converts regions, pictures and fonts between the game's own types and Qt's. Regions are copied
 * rectangle by rectangle through per-thread scratch vectors that keep their capacity between
 * calls. A picture going to Qt shares its pixels, while an image coming back is copied.
 */
#include "qt_convert.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace kv::platform {

QRegion toQt(const Region& region)
{
    QRegion out;
    if (region.isEmpty())
        return out;
    thread_local std::vector<QRect> rects;
    rects.clear();
    for (const Rect& r : region)
        rects.push_back(toQt(r));
    // setRects wants rectangles that do not overlap, sorted in bands from top to bottom, and
    // copies them, so the scratch vector can be reused.
    out.setRects(rects.data(), static_cast<int>(rects.size()));
    return out;
}

Region fromQt(const QRegion& region)
{
    thread_local std::vector<Rect> rects;
    rects.clear();
    for (const QRect& r : region)
        rects.push_back(fromQt(r));
    return Region::fromBands(rects);
}

QImage toQt(const Picture& picture)
{
    if (picture.isNull())
        return {};
    // The copy of the picture keeps its pixels for as long as the image needs them.
    auto* keep = new Picture(picture);
    const auto pixels = keep->pixels();
    // Qt runs the cleanup function when the last image sharing these pixels goes, which deletes
    // the kept copy.
    return QImage(
        reinterpret_cast<const uchar*>(pixels.data()), picture.width(), picture.height(),
        static_cast<qsizetype>(picture.width()) * 4, QImage::Format_ARGB32,
        [](void* p) { delete static_cast<Picture*>(p); }, keep);
}

// The reference holds only until a later call on the same thread empties the cache: with 64
// pictures held, the next new id clears them all.
const QImage& imageOf(const Picture& picture)
{
    thread_local std::unordered_map<std::uint64_t, QImage> made;
    static const QImage none;
    if (picture.isNull())
        return none;
    auto it = made.find(picture.id());
    if (it == made.end()) {
        // Pictures made anew again and again (a face for each size) are not kept for ever.
        constexpr std::size_t kKept = 64;
        if (made.size() >= kKept)
            made.clear();
        it = made.emplace(picture.id(), toQt(picture)).first;
    }
    return it->second;
}

Picture fromQt(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(argb.width()) *
                                      static_cast<std::size_t>(argb.height()));
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        // Copied by row, since scan lines may be padded: at width 3, row 1 starts at index 3.
        std::copy(row, row + argb.width(),
                  pixels.begin() + static_cast<std::ptrdiff_t>(y) * argb.width());
    }
    return Picture({argb.width(), argb.height()}, std::move(pixels));
}

QFont toQt(const ControlFont& font)
{
    QFont f;
    if (!font.family.empty())
        f = QFont(toQt(font.family));
    // A pixel size wins over points; with neither, Qt's default size stays.
    if (font.pixelSize > 0)
        f.setPixelSize(font.pixelSize);
    else if (font.points > 0)
        f.setPointSizeF(font.points);
    f.setBold(font.bold);
    return f;
}

} // namespace kv::platform
