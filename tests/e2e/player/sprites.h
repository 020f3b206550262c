// What the game shows, as a player who has read the manual knows it: the outlines its sprites
// give the play field's shape, the start-point marker and the catch banner, where the ink of a
// stroke lies and its colours, and the score panel's place. The one copy the end-to-end tests
// have; the sprites' pictures themselves are in support/sprite_outlines.h, which the form tests
// draw from as well.
#pragma once

#include "support/sprite_outlines.h"
#include "xharness.h"

#include <array>
#include <string_view>

namespace kv::e2e {

// The pictures whose outlines are in the play field's shape (support/sprite_outlines.h).
inline constexpr std::string_view kMonsterPicture = sprite_outlines::kMonster;
inline constexpr int kMonsterWidth = 13;
inline constexpr int kMonsterHeight = 14;
inline constexpr int kMonsterArea = 74; // pixels in one monster's outline

// The yin-yang cursor sprite, centred on the pointer.
inline constexpr std::string_view kCursorPicture = sprite_outlines::kCursor;
inline constexpr int kCursorSize = 16;
inline constexpr int kCursorHalf = 8;

// The outline of a monster whose picture's top-left corner is there.
Region monsterShapeAt(Point pictureTopLeft);
// The cursor sprite's outline and picture with the pointer at p.
Region cursorShapeAt(Point pointer);
Rect cursorPictureAt(Point pointer);

// The start-point marker a seal's first click leaves: the solid 9 x 15 middle of an 11 x 17
// picture whose top-left corner is the click.
Rect markerRectAt(Point startPoint);
// The catch banner, a 62 x 17 picture centred on the seal; its solid face is 60 x 15.
Rect bannerPictureAt(Point sealCentre);
Rect bannerRectAt(Point sealCentre);
// Where the banner is centred: the middle of the corners' bounding box, halves truncated.
Point sealCentreOf(const std::array<Point, 5>& corners);

// A pixel well inside the ink band of the stroke from a to b. The band is three pixels wide,
// right of a steep stroke (slope 1 or more, or below -1) and below a flat one.
Point inkProbe(Point a, Point b);

inline constexpr Rgb kBlackInk{80, 80, 80};
inline constexpr Rgb kVermilionInk{200, 0, 0};

// The score panel, 8 pixels from the corner, and its labels in its own coordinates: the
// seconds left, and the score (whose label runs a row past the panel's bottom).
inline constexpr Rect kScorePanelArea{8, 8, 139, 40};
inline constexpr Rect kPanelSeconds{64, 8, 57, 17};
inline constexpr Rect kPanelScore{64, 24, 57, 16};

} // namespace kv::e2e
