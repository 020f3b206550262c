#include "qt_captions.h"

#include "platform/screen.h"
#include "qt_convert.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kv::platform {

namespace {

// The ink of a text drawn at the top of a box of that size, in the box's coordinates; empty
// when nothing is drawn.
QRect inkOf(const QFont& font, const CaptionBox& box)
{
    // Room around the box, so that ink past its edges is seen too.
    const int margin = std::max(8, 2 * font.pixelSize());
    const QSize visible = toQt(box.visible);
    const Qt::Alignment align = box.align == Alignment::Right ? Qt::AlignRight : Qt::AlignLeft;
    QImage image(visible + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(margin, margin, visible.width(), image.height() - margin),
                         align | Qt::AlignTop | Qt::TextSingleLine, toQt(box.text));
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 0)
                ink |= QRect(x - margin, y - margin, 1, 1);
    }
    return ink;
}

// The fewest pixels the captions must be drawn lower for every glyph to clear the top row of
// its box, if they then stay clear of its bottom row and of the side they run towards too.
std::optional<int> dropToShowWhole(const QFont& font, std::initializer_list<CaptionBox> boxes)
{
    std::vector<std::pair<QRect, const CaptionBox*>> inks;
    int drop = 0;
    for (const CaptionBox& box : boxes) {
        const QRect ink = inkOf(font, box);
        if (ink.isEmpty())
            continue;
        drop = std::max(drop, 1 - ink.top());
        inks.emplace_back(ink, &box);
    }
    for (const auto& [ink, box] : inks) {
        const bool side = box->align == Alignment::Right ? ink.left() >= 1
                                                         : ink.right() <= box->visible.width - 2;
        if (!side || ink.bottom() + drop > box->visible.height - 2)
            return std::nullopt;
    }
    return drop;
}

} // namespace

int captionPixelSizeWithQt(const ControlFont& font)
{
    return pixelsForPoints(toQt(font).pointSizeF());
}

std::optional<int> captionDropWithQt(const ControlFont& font,
                                     std::initializer_list<CaptionBox> boxes)
{
    return dropToShowWhole(toQt(font), boxes);
}

} // namespace kv::platform
