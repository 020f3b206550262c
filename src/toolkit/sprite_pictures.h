#pragma once
// The sprite pictures (frm_RGN_Picture): the store of the five sprite pictures, with the score
// panel's background and the program's icon, loaded from the program's resources on first use.

#include <QImage>

namespace kv::toolkit {

constexpr int kPictureCount = 5;

// The picture of a shape id 0 to 4 (pPicture(id)); a null image for any other id.
const QImage& pPicture(int id);

// The score panel's background and the program's icon.
const QImage& panelPicture();
const QImage& iconPicture();

} // namespace kv::toolkit
