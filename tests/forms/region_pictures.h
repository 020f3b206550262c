#pragma once
// Regions as small ASCII pictures, '#' inside and '.' outside: fixtures read as the shapes they
// are, and a failed comparison draws both regions on one grid so the stray pixels show.

#include "platform/form.h"
#include "support/qt_types.h"
#include "support/sprite_outlines.h"
#include "toolkit/sprite_pictures.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kv::test {

// One row per string; the picture's top-left character is pixel origin.
inline QRegion regionFromRows(std::initializer_list<const char*> rows, QPoint origin = {})
{
    QRegion region;
    int y = 0;
    for (const char* row : rows) {
        for (int x = 0; row[x] != '\0'; ++x)
            if (row[x] == '#')
                region += QRect(origin.x() + x, origin.y() + y, 1, 1);
        ++y;
    }
    return region;
}

// A picture written as a raw string, one row a line after its opening line break.
inline QRegion regionFromPicture(std::string_view picture, QPoint origin = {})
{
    QRegion region;
    sprite_outlines::forEachRun(picture, [&](int x, int y, int length) {
        region += QRect(origin.x() + x, origin.y() + y, length, 1);
    });
    return region;
}

// Pictures grow with the region; past this size only the rectangles are listed.
constexpr int kMaxPictureSide = 72;

inline std::string listRects(const QRegion& region)
{
    std::ostringstream out;
    out << region.rectCount() << " rect(s):";
    for (const QRect& r : region)
        out << " (" << r.left() << ',' << r.top() << ' ' << r.width() << 'x' << r.height() << ')';
    return out.str();
}

// The grid covers both regions and the origin, so a region's position shows as well.
inline QRect pictureFrame(const QRegion& a, const QRegion& b)
{
    return (a.boundingRect() | b.boundingRect()) | QRect(0, 0, 1, 1);
}

// '#' in both, '+' only in actual, '-' only in expected, '.' in neither.
inline std::string drawComparison(const QRegion& actual, const QRegion& expected)
{
    const QRect frame = pictureFrame(actual, expected);
    std::ostringstream out;
    if (frame.width() > kMaxPictureSide || frame.height() > kMaxPictureSide) {
        out << "actual   " << listRects(actual) << "\nexpected " << listRects(expected) << '\n';
        return out.str();
    }
    out << "grid from (" << frame.left() << ',' << frame.top()
        << "); # both, + actual only, - expected only\n";
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const bool a = actual.contains(QPoint(x, y));
            const bool e = expected.contains(QPoint(x, y));
            out << (a && e ? '#' : a ? '+' : e ? '-' : '.');
        }
        out << '\n';
    }
    return out.str();
}

inline std::string drawRegion(const QRegion& region)
{
    return drawComparison(region, region);
}

inline testing::AssertionResult sameRegion(const QRegion& actual, const QRegion& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "regions differ\n" << drawComparison(actual, expected);
}
// The platform's region against Qt's for the same pixels.
inline testing::AssertionResult sameRegion(const platform::Region& actual, const QRegion& expected)
{
    return sameRegion(toQt(actual), expected);
}

// Which sprite picture an operation paints, by identity of the stored picture.
inline std::string pictureName(const platform::Picture& picture)
{
    if (picture.isNull())
        return "fill";
    for (int id = 0; id < toolkit::kPictureCount; ++id)
        if (picture.id() == toolkit::pPicture(id).id())
            return "picture " + std::to_string(id);
    return "other picture";
}

} // namespace kv::test

inline void PrintTo(const QRegion& region, std::ostream* os)
{
    *os << kv::test::listRects(region) << '\n' << kv::test::drawRegion(region);
}

namespace kv::platform {

inline void PrintTo(const WindowRegion& r, std::ostream* os)
{
    switch (r.kind) {
    case WindowRegion::Kind::None:
        *os << "no region";
        return;
    case WindowRegion::Kind::Empty:
        *os << "empty region";
        return;
    case WindowRegion::Kind::Shaped:
        *os << "region ";
        ::PrintTo(kv::test::toQt(r.region), os);
        return;
    }
}

inline void PrintTo(const RetainedSurface::PaintOp& op, std::ostream* os)
{
    *os << '{' << kv::test::pictureName(op.picture);
    if (op.picture.isNull())
        *os << " #" << std::hex << op.fill.rgb() << std::dec;
    *os << " at (" << op.at.x << ',' << op.at.y << ") clip "
        << kv::test::listRects(kv::test::toQt(op.clip())) << '}';
}

} // namespace kv::platform
