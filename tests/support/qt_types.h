#pragma once
// The tests of the forms build many of their expectations with Qt's own types (regions,
// polygons, points), which are an oracle independent of the platform's: these turn one into
// the other, and find the Qt window and controls that show a form.

#include "platform/controls.h"
#include "platform/form.h"
#include "platform/geometry.h"
#include "qt_x11/form_window.h"
#include "qt_x11/qt_convert.h"

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <optional>

namespace kv::test {

inline platform::Point pt(QPoint p)
{
    return {p.x(), p.y()};
}
inline QPoint qpt(platform::Point p)
{
    return {p.x, p.y};
}

using platform::fromQt;
using platform::toQt;

// Qt's region as a window region to set.
inline std::optional<platform::Region> rgn(const QRegion& region)
{
    return fromQt(region);
}
inline std::optional<platform::Region> rgn(const std::optional<QRegion>& region)
{
    return region ? std::optional<platform::Region>(fromQt(*region)) : std::nullopt;
}

// The Qt window that shows a form, and the Qt control that shows one of its controls.
inline platform::FormWindow& qwindow(platform::Form& form)
{
    return static_cast<platform::FormWindow&>(form.window());
}
template <class W> W* qcontrol(const platform::Control& control)
{
    return qobject_cast<W*>(qwindow(control.owner()).widgetOf(control));
}

} // namespace kv::test
