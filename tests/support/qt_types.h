#pragma once
// The tests of the forms build many of their expectations with Qt's own types (regions,
// polygons, points), which are an oracle independent of the platform's: these turn one into
// the other.

#include "platform/geometry.h"

#include <QPoint>
#include <QRect>

namespace kv::test {

inline platform::Point pt(QPoint p)
{
    return {p.x(), p.y()};
}
inline QPoint qpt(platform::Point p)
{
    return {p.x, p.y};
}

} // namespace kv::test
