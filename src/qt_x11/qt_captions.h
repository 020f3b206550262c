#pragma once
// Captions fitted to their boxes, measured with Qt's fonts (captions.h, window_system.h).

#include "platform/captions.h"

#include <initializer_list>
#include <optional>

namespace kv::platform {

int captionPixelSizeWithQt(const ControlFont& font);
std::optional<int> captionDropWithQt(const ControlFont& font,
                                     std::initializer_list<CaptionBox> boxes);

} // namespace kv::platform
