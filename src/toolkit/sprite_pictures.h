#pragma once
// The sprite pictures (frm_RGN_Picture): the store of the five sprite pictures, with the score
// panel's background and the program's icon, read from the program's own XPM images on first
// use.

#include "platform/picture.h"

namespace kv::toolkit {

constexpr int kPictureCount = 5;

// The picture of a shape id 0 to 4 (pPicture(id)); a null picture for any other id.
const platform::Picture& pPicture(int id);

// The score panel's background and the program's icon.
const platform::Picture& panelPicture();
const platform::Picture& iconPicture();

} // namespace kv::toolkit
