#pragma once
// GDI for the forms runtime's types: regions, pictures, fonts and captions.

#include "platform/captions.h"
#include "platform/controls.h"
#include "platform/geometry.h"
#include "platform/picture.h"
#include "platform/region.h"

#include "win32_api.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace kv::platform::win32 {

// A GDI region of these rectangles moved by `by`, for the caller to own; an empty one for none.
HRGN regionOf(std::span<const Rect> rects, Point by = {});
HRGN regionOf(const Region& region, Point by = {});

COLORREF colourRef(Colour c);

// Draws a picture with its top-left corner at `at`. With alpha, its transparent pixels leave
// what lies under them; without, every pixel is copied (a sprite, clipped to its shape).
void drawPicture(HDC dc, const Picture& picture, Point at, bool alpha);

// The GDI font of a control's font at the screen's resolution, made once for each font and
// kept: the game uses a handful. A face that is not installed is drawn in a stand-in that has
// its glyphs (a Japanese face in another Japanese one).
HFONT fontOf(const ControlFont& font);
// The system's font of messages and buttons.
HFONT messageFont();

// A caption in its box: at the top, `drop` pixels lower, aligned as asked, clipped to the box;
// '&' is a letter like any other.
void drawCaption(HDC dc, const std::wstring& text, const Rect& box, Alignment align,
                 const ControlFont& font, COLORREF colour);

// What captions are fitted with (captions.h, window_system.h), measured with GDI.
int captionPixelSizeWithGdi(const ControlFont& font);
std::optional<int> captionDropWithGdi(const ControlFont& font,
                                      std::initializer_list<CaptionBox> boxes);

// An icon of the picture, for the caller to own; null for none.
HICON iconOf(const Picture& picture);

} // namespace kv::platform::win32
