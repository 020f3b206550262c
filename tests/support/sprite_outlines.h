// The pictures of the game's sprites whose outlines make the play field's shape, as the manual
// shows them, a row a line: '#' a pixel of the outline, '.' the picture's background colour,
// which the shape leaves out. Written out here rather than read from the game, so that a wrong
// picture in the game fails the tests: the one copy that the form tests and the end-to-end
// tests both draw their outlines from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace kv::sprite_outlines {

// The red one-eyed monster, 13 x 14 pixels; its picture's top-left corner is where it is.
inline constexpr std::string_view kMonster = R"(
.............
....#..#.....
..######..#..
.#########...
..########...
.##########..
..#########..
.##########..
..########...
..#######....
.....####....
.............
.............
.............
)";

// The yin-yang cursor sprite, 16 x 16 pixels, centred on the pointer.
inline constexpr std::string_view kCursor = R"(
................
......####......
....########....
...##########...
..############..
..############..
.##############.
.##############.
.##############.
.##############.
..############..
..############..
...##########...
....########....
......####......
................
)";

// Reads a picture written as above (one row a line, after the opening line break): calls
// run(x, y, length) for each run of '#' in a row, from the top-left corner.
template <class Run> constexpr void forEachRun(std::string_view picture, Run run)
{
    int y = 0;
    for (std::size_t begin = picture.find('\n') + 1; begin < picture.size(); ++y) {
        const std::size_t stop = std::min(picture.find('\n', begin), picture.size());
        const std::string_view line = picture.substr(begin, stop - begin);
        for (std::size_t x = 0; x < line.size();) {
            if (line[x] != '#') {
                ++x;
                continue;
            }
            const std::size_t first = x;
            while (x < line.size() && line[x] == '#')
                ++x;
            run(int(first), y, int(x - first));
        }
        begin = stop + 1;
    }
}

} // namespace kv::sprite_outlines
