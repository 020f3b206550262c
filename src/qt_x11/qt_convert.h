#pragma once
// The platform's own types as Qt's, and back, for the Qt window system's own use.

#include "platform/controls.h"
#include "platform/geometry.h"
#include "platform/picture.h"
#include "platform/region.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <string>

namespace kv::platform {

inline QPoint toQt(Point p)
{
    return {p.x, p.y};
}
inline QSize toQt(Size s)
{
    return {s.width, s.height};
}
inline QRect toQt(const Rect& r)
{
    return {r.x, r.y, r.width, r.height};
}
inline QColor toQt(Colour c)
{
    return {c.red, c.green, c.blue};
}
inline QString toQt(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}
QRegion toQt(const Region& region);

inline Point fromQt(QPoint p)
{
    return {p.x(), p.y()};
}
inline Size fromQt(QSize s)
{
    return {s.width(), s.height()};
}
inline Rect fromQt(const QRect& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}
inline Colour fromQt(const QColor& c)
{
    return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
            static_cast<std::uint8_t>(c.blue())};
}
Region fromQt(const QRegion& region);

// The picture as an image over its own pixels (no copy); the image keeps them alive.
QImage toQt(const Picture& picture);
// The same, kept for the picture: the image the painters draw it through, the same one each
// time (the game has a handful of pictures that live for the whole run).
const QImage& imageOf(const Picture& picture);
// An image's pixels as a picture of their own.
Picture fromQt(const QImage& image);

// The font a control names, as Qt draws it.
QFont toQt(const ControlFont& font);

} // namespace kv::platform
