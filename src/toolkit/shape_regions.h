#pragma once
// The shape regions (mod_RGN_Proc): the shape tables and the region procedures under the
// canvas: a shape's region at a place, sprites joined into one region, a picture painted
// through its shape, and windows shaped, sized and painted after one shape.

#include "shape_data.h"

#include "platform/geometry.h"
#include "platform/region.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kv::platform {
class Form;
}

namespace kv::toolkit {

using platform::Form;

extern std::array<RGNShape, kBuiltInShapeCount> RGNShapeTable;
extern std::array<UserRGNShape, kUserShapeCount> UserRGNShapeTable;
extern std::int16_t RGNDataLoaded; // -1 once LoadRGNData has run

// The two messages of the toolkit's checked failures; each ends the program.
inline constexpr char kRegionDataFailed[] = "It failed in reading of region data.";
inline constexpr char kWindowShapeFailed[] = "It failed in plastic surgery of a window.";

void LoadRGNData();
// Builds a region from one stored record; nothing when the record is not a valid one.
std::optional<platform::Region> ExtCreateRegion(const RGNDataHeader& header, const RGNRect* rects,
                                                int capacity);
// The region of a shape with its picture's top-left pixel at (x, y) twips. A shape that cannot
// be made shows the failure message and ends the program.
platform::Region CreateRGNFromData(int id, double x, double y);
// The same at the origin, kept from one call to the next while the shape's record stays (the
// reference holds until the next call for the same shape).
const platform::Region& shapeAtOrigin(int id);
// The accumulated region joined with one more sprite.
platform::Region AddRGNSprite(const std::optional<platform::Region>& acc, int id, double x,
                              double y);
void PaintRGNPicture(int id, Form& form, double x, double y);
// PaintRGNPicture with the picture's top-left pixel at `at` and the shape's region (at the
// origin) moved there. True when the picture covers the shape, every pixel of it painted.
bool paintPictureThrough(int id, Form& form, platform::Point at, const platform::Region& shape);
void ShapeRGNWindow(int id, Form& form, int flags, double x, double y, bool merge);
void SetRGNWindowShape(int id, Form& form, double x, double y, bool merge);
void SizeRGNWindow(int id, Form& form);

} // namespace kv::toolkit
