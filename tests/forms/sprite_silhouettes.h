#pragma once
// The built-in sprites' silhouettes drawn by hand from their pictures (the red monster and the
// cursor from the pictures the end-to-end tests use too), so that the regions the toolkit
// builds from its rectangle lists are checked against something other than those lists.

#include "region_pictures.h"
#include "support/sprite_outlines.h"

namespace kv::test {

// The red one-eyed monster, 13 x 14 pixels.
inline QRegion monsterAt(QPoint at)
{
    return regionFromPicture(sprite_outlines::kMonster, at);
}

// The same monster in blue: the white ring round its pupil is background there.
inline constexpr std::string_view kBlueMonsterPicture = R"(
.............
....#..#.....
..######..#..
.#########...
..########...
.####..####..
..##.##.###..
.###.##.###..
..###..###...
..#######....
.....####....
.............
.............
.............
)";
inline QRegion blueMonsterAt(QPoint at)
{
    return regionFromPicture(kBlueMonsterPicture, at);
}

// The yin-yang cursor, 16 x 16 pixels.
inline QRegion cursorAt(QPoint at)
{
    return regionFromPicture(sprite_outlines::kCursor, at);
}

// The banner (62 x 17) and the start-point marker (11 x 17): a one-pixel margin round a panel.
inline QRegion bannerAt(QPoint at)
{
    return QRegion(at.x() + 1, at.y() + 1, 60, 15);
}
inline QRegion markerAt(QPoint at)
{
    return QRegion(at.x() + 1, at.y() + 1, 9, 15);
}

} // namespace kv::test
