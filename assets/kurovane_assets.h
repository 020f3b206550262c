#pragma once
// Where the game's pictures live inside the program's resources, so that the forms that show
// them and the tests that check them name the same files.

#include <QString>

namespace kv::assets {

// The folder of all pictures, ending in a slash.
QString resourcePrefix();

// The picture of built-in shape id 0 to 4 (the sprite drawn clipped to that shape); an empty
// string for any other id, as only the built-in shapes have pictures.
QString spritePicturePath(int shapeId);

// The score panel's 139 x 40 background.
QString panelPicturePath();

// The program's icon: the window icon and the about box's picture.
QString iconPath();

} // namespace kv::assets
