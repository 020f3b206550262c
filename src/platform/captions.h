#pragma once
// Fonts for captions that must show whole in boxes of a fixed size. A font drawn at the size
// its points ask for may not fit: the box's size comes in twips, and its glyphs may reach
// further below the line than the boxes were drawn for. So the caption's ink is measured, and
// the font made smaller until every glyph fits.

#include <QFont>
#include <QSize>
#include <QString>

#include <initializer_list>

namespace kv::platform {

struct CaptionBox {
    QString text;
    QSize visible;                       // the part of the box that shows, from its top-left
    Qt::Alignment align = Qt::AlignLeft; // AlignLeft or AlignRight; the text is at the top
};

// A font for captions, and how many pixels below the top of its box each caption is drawn.
struct FittedCaptions {
    QFont font;
    int drop = 0;
};

// The font at the largest pixel size, up to what its points come to in the screen's pixels (a
// point is 20 twips), at which the ink of every box's text, drawn at the top of that box with
// its alignment, stays clear of the box's top and bottom rows and of the side it runs towards.
// A face whose glyphs reach the very top of the line is drawn the least number of pixels lower
// that keeps them clear of the top row, rather than smaller: the caption still starts at the
// top of its box.
FittedCaptions fitCaptions(QFont font, std::initializer_list<CaptionBox> boxes);

} // namespace kv::platform
