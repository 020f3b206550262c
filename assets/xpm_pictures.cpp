#include "xpm_pictures.h"

namespace kv::assets {

namespace {

// Each file is a C array of its lines, named after the file.
#include "icon.xpm"
#include "panel.xpm"
#include "picture0.xpm"
#include "picture1.xpm"
#include "picture2.xpm"
#include "picture3.xpm"
#include "picture4.xpm"

} // namespace

std::span<const char* const> spriteXpm(int shapeId)
{
    switch (shapeId) {
    case 0:
        return picture0_xpm;
    case 1:
        return picture1_xpm;
    case 2:
        return picture2_xpm;
    case 3:
        return picture3_xpm;
    case 4:
        return picture4_xpm;
    default:
        return {};
    }
}

std::span<const char* const> panelXpm()
{
    return panel_xpm;
}

std::span<const char* const> iconXpm()
{
    return icon_xpm;
}

} // namespace kv::assets
