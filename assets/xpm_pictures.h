#pragma once
// The game's pictures as the lines of their XPM images (the values line, the colours, then the
// rows), compiled into the program from the very files that the Qt resources hold, for code
// that reads them without Qt (Picture::fromXpm of the platform).

#include <span>

namespace kv::assets {

// The picture of built-in shape id 0 to 4; no lines for any other id.
std::span<const char* const> spriteXpm(int shapeId);

// The score panel's 139 x 40 background.
std::span<const char* const> panelXpm();

// The program's icon, 32 x 32.
std::span<const char* const> iconXpm();

} // namespace kv::assets
