#pragma once
// Captions fitted to their boxes, measured with Qt's fonts (captions.h).

#include "platform/captions.h"

#include <initializer_list>

namespace kv::platform {

FittedCaptions fitCaptionsWithQt(const ControlFont& font, std::initializer_list<CaptionBox> boxes);

} // namespace kv::platform
