#include "captions.h"

#include "numbers.h"
#include "screen.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace kv::platform {

namespace {

// The ink of a text drawn at the top of a box of that size, in the box's coordinates; empty
// when nothing is drawn.
QRect inkOf(const QFont& font, const CaptionBox& box)
{
    // Room around the box, so that ink past its edges is seen too.
    const int margin = std::max(8, 2 * font.pixelSize());
    QImage image(box.visible + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(margin, margin, box.visible.width(), image.height() - margin),
                         box.align | Qt::AlignTop | Qt::TextSingleLine, box.text);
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

bool showsWhole(const QFont& font, const CaptionBox& box)
{
    const QRect ink = inkOf(font, box);
    if (ink.isEmpty())
        return true;
    const bool side =
        box.align & Qt::AlignRight ? ink.left() >= 1 : ink.right() <= box.visible.width() - 2;
    return ink.top() >= 1 && ink.bottom() <= box.visible.height() - 2 && side;
}

} // namespace

QFont fitCaptions(QFont font, std::initializer_list<CaptionBox> boxes)
{
    int pixels = font.pixelSize();
    if (pixels <= 0)
        pixels = roundHalfEven(font.pointSizeF() * 20.0 / screenMetrics().twipsPerPixelY);
    for (; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (std::all_of(boxes.begin(), boxes.end(),
                        [&](const CaptionBox& box) { return showsWhole(font, box); }))
            return font;
    }
    font.setPixelSize(std::max(pixels, 1));
    return font;
}

} // namespace kv::platform
