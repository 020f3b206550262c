#pragma once
// Fonts for captions that must show whole in boxes of a fixed size. A font drawn at the size
// its points ask for may not fit: the box's size comes in twips, and its glyphs may reach
// further below the line than the boxes were drawn for. So the window system measures the
// caption's ink, and the font is made smaller until every glyph fits.

#include "controls.h"
#include "geometry.h"

#include <initializer_list>
#include <string>

namespace kv::platform {

struct CaptionBox {
    std::string text;
    Size visible;                      // the part of the box that shows, from its top-left
    Alignment align = Alignment::Left; // Left or Right; the text is at the top
};

// The size a font is drawn at for captions, and how many pixels below the top of its box each
// caption is drawn.
struct FittedCaptions {
    int pixelSize = 0;
    int drop = 0;
};

// The largest pixel size, up to what the font's points come to in the screen's pixels (a point
// is 20 twips), at which the ink of every box's text, drawn at the top of that box with its
// alignment, stays clear of the box's top and bottom rows and of the side it runs towards. A
// face whose glyphs reach the very top of the line is drawn the least number of pixels lower
// that keeps them clear of the top row, rather than smaller: the caption still starts at the
// top of its box.
FittedCaptions fitCaptions(const ControlFont& font, std::initializer_list<CaptionBox> boxes);
// The font with that size and drop set.
ControlFont fitted(ControlFont font, const FittedCaptions& f);

} // namespace kv::platform
