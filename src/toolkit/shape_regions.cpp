/*
 * Turns the rectangle records of the shape tables into regions, and uses those to size, shape and
 * paint windows. An id goes through shapeAtOrigin, which checks the record and keeps the region
 * made from it, and then becomes a moved copy or the clip of a picture. The tables start zeroed,
 * so LoadRGNData has to run before a built-in shape is asked for; RGNDataLoaded, -1 once that is
 * done, is shared with the region canvas.
 */
#include "shape_regions.h"

#include "sprite_pictures.h"
#include "twips.h"

#include "platform/form.h"
#include "platform/services.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kv::toolkit {

std::array<RGNShape, kBuiltInShapeCount> RGNShapeTable{};
std::array<UserRGNShape, kUserShapeCount> UserRGNShapeTable{};
std::int16_t RGNDataLoaded = 0;

namespace {

[[noreturn]] void fail(const char* message)
{
    platform::services().messageBox(message);
    platform::services().endProcess();
    std::abort(); // endProcess never returns; this keeps the compiler sure of it
}

} // namespace

void LoadRGNData()
{
    const auto& shapes = builtInShapeData();
    for (std::size_t i = 0; i < shapes.size(); ++i)
        RGNShapeTable[i] = shapes[i];
}

std::optional<platform::Region> ExtCreateRegion(const RGNDataHeader& header, const RGNRect* rects,
                                                int capacity)
{
    // The count is held to the capacity first, which keeps the product small and the loop below
    // inside the array. A zeroed record is refused by its dwSize; one with 3 rectangles needs an
    // nRgnSize of at least 48.
    if (header.dwSize != sizeof(RGNDataHeader) || header.iType != 1 ||
        header.nCount > static_cast<std::uint32_t>(capacity) ||
        header.nRgnSize < 16 * header.nCount)
        return std::nullopt;
    // Made from the rectangles as they come rather than taken as bands, so that a record whose
    // rectangles are not in band order still gives the right region.
    std::vector<platform::Rect> list;
    for (std::uint32_t i = 0; i < header.nCount; ++i) {
        const RGNRect& r = rects[i];
        list.push_back(platform::Rect::fromEdges(r.left, r.top, r.right, r.bottom));
    }
    return platform::Region::fromRects(list);
}

namespace {

// Every frame makes the same few shapes again, twice a sprite. The region made from a record
// is kept with a copy of the record it was made from, and made afresh once the record differs.
template <int Capacity> struct MadeRegion {
    RGNShapeRecord<Capacity> from;
    std::optional<platform::Region> region;
};

template <int Capacity>
const std::optional<platform::Region>& regionOf(const RGNShapeRecord<Capacity>& record,
                                                MadeRegion<Capacity>& made)
{
    // The whole record is compared, so a changed table entry takes effect at the next request. A
    // refused record leaves no region and is tried again each time.
    if (!made.region || std::memcmp(&made.from, &record, sizeof record) != 0) {
        made.region = ExtCreateRegion(record.rdh, record.rects.data(), Capacity);
        made.from = record;
    }
    return made.region;
}

} // namespace

// Hands out a reference to the kept region, so a caller that wants it elsewhere moves a copy. An
// id outside both ranges, or one whose record is refused, such as the unfilled 5, shows a message
// and ends the process.
const platform::Region& shapeAtOrigin(int id)
{
    static std::array<MadeRegion<kUserShapeCapacity>, kUserShapeCount> madeUser;
    static std::array<MadeRegion<kBuiltInShapeCapacity>, kBuiltInShapeCount> madeBuiltIn;
    static const std::optional<platform::Region> none;
    const std::optional<platform::Region>* region = &none;
    if (id >= kUserShapeBase && id < kUserShapeBase + kUserShapeCount) {
        const auto i = static_cast<std::size_t>(id - kUserShapeBase);
        region = &regionOf(UserRGNShapeTable[i], madeUser[i]);
    } else if (id >= 0 && id < kBuiltInShapeCount) {
        const auto i = static_cast<std::size_t>(id);
        region = &regionOf(RGNShapeTable[i], madeBuiltIn[i]);
    }
    if (!*region)
        fail(kRegionDataFailed);
    return **region;
}

platform::Region CreateRGNFromData(int id, double x, double y)
{
    platform::Region region = shapeAtOrigin(id);
    if (x != 0 || y != 0)
        region.translate({TwipsToPixelX(x), TwipsToPixelY(y)});
    return region;
}

platform::Region AddRGNSprite(const std::optional<platform::Region>& acc, int id, double x,
                              double y)
{
    platform::Region r = CreateRGNFromData(id, x, y);
    if (acc)
        r = *acc | r;
    return r;
}

void PaintRGNPicture(int id, Form& form, double x, double y)
{
    const platform::Point at{TwipsToPixelX(x), TwipsToPixelY(y)};
    paintPictureThrough(id, form, at, shapeAtOrigin(id));
}

// Picture and clip share one offset, which keeps them aligned. The result is false without a
// picture; DrawRGNSprite reads true as the picture covering the whole shape.
bool paintPictureThrough(int id, Form& form, platform::Point at, const platform::Region& shape)
{
    const platform::Picture& picture = pPicture(id);
    if (picture.isNull())
        return false;
    return form.PaintPicture(picture, at, shape, at);
}

// The flags add up: 1 sizes, 2 shapes, 4 paints, so MakeRGNWindow passes 7 with the picture and 3
// without. The surface is cleared before the painting, which a later clear would wipe out.
void ShapeRGNWindow(int id, Form& form, int flags, double x, double y, bool merge)
{
    if (RGNDataLoaded != -1) {
        LoadRGNData();
        RGNDataLoaded = -1;
    }
    if (!form.AutoRedraw())
        form.setAutoRedraw(true);
    if (flags & 1)
        SizeRGNWindow(id, form);
    if (flags & 2)
        SetRGNWindowShape(id, form, x, y, merge);
    form.Cls();
    if (flags & 4)
        PaintRGNPicture(id, form, x, y);
}

void SetRGNWindowShape(int id, Form& form, double x, double y, bool merge)
{
    platform::Region r = CreateRGNFromData(id, x, y);
    // With merge the new shape joins the window's present region instead of replacing it.
    if (merge)
        r = form.GetWindowRgn() | r;
    if (!form.SetWindowRgn(r))
        fail(kWindowShapeFailed);
}

// Sizes are in twips: at 15 to the pixel, 195 x 210 makes 13 x 14 pixels. Other ids, user shapes
// included, leave the window's size as it is.
void SizeRGNWindow(int id, Form& form)
{
    struct Size {
        int width, height;
    };
    std::optional<Size> size;
    switch (id) {
    case kShapeMonster:
    case kShapeBlueMonster:
        size = Size{195, 210};
        break;
    case kShapeCursor:
        size = Size{240, 240};
        break;
    case kShapeBanner:
        size = Size{930, 255};
        break;
    case kShapeMarker:
        size = Size{165, 255};
        break;
    default:
        break;
    }
    if (!size)
        return;
    form.setHeightTwips(size->height);
    form.setWidthTwips(size->width);
}

} // namespace kv::toolkit
