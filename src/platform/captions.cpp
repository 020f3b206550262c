/*
 * Finds the largest pixel size, from the font's own downwards, at which the window system can
 * place all the captions.
 */
#include "captions.h"

#include "window_system.h"

#include <algorithm>
#include <optional>

namespace kv::platform {

FittedCaptions fitCaptions(const ControlFont& font, std::initializer_list<CaptionBox> boxes)
{
    WindowSystem& system = windowSystem();
    ControlFont sized = font;
    sized.pixelSize = 0;
    sized.drop = 0;
    int pixels = font.pixelSize > 0 ? font.pixelSize : system.captionPixelSize(sized);
    for (; pixels > 1; --pixels) {
        sized.pixelSize = pixels;
        if (const std::optional<int> drop = system.captionDrop(sized, boxes))
            return {pixels, *drop};
    }
    // Reached when no size down to 2 fits: size 1 is taken untested, and a start below 1 is raised
    // to 1.
    return {std::max(pixels, 1), 0};
}

ControlFont fitted(ControlFont font, const FittedCaptions& f)
{
    font.pixelSize = f.pixelSize;
    font.drop = f.drop;
    return font;
}

} // namespace kv::platform
