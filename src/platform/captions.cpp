#include "captions.h"

#include "window_system.h"

namespace kv::platform {

FittedCaptions fitCaptions(const ControlFont& font, std::initializer_list<CaptionBox> boxes)
{
    return windowSystem().fitCaptions(font, boxes);
}

ControlFont fitted(ControlFont font, const FittedCaptions& f)
{
    font.pixelSize = f.pixelSize;
    font.drop = f.drop;
    return font;
}

} // namespace kv::platform
