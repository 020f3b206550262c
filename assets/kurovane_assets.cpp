/*
 * Joins picture names to one shared resource prefix; nothing is opened or looked up here.
 */
#include "kurovane_assets.h"

namespace kv::assets {

namespace {
// Exclusive upper bound of the ids: 4 gives picture4.xpm, 5 is refused.
constexpr int kSpritePictureCount = 5;
}

QString resourcePrefix()
{
    return QStringLiteral(":/kurovane/");
}

QString spritePicturePath(int shapeId)
{
    if (shapeId < 0 || shapeId >= kSpritePictureCount)
        return {};
    return resourcePrefix() + QStringLiteral("picture%1.xpm").arg(shapeId);
}

QString panelPicturePath()
{
    return resourcePrefix() + QStringLiteral("panel.xpm");
}

QString iconPath()
{
    return resourcePrefix() + QStringLiteral("icon.xpm");
}

} // namespace kv::assets
