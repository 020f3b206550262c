#pragma once
// The built-in region shapes (mod_RGN_Data): one ready rectangle list per sprite picture,
// stored as region data records (a 32-byte header, then left/top/right/bottom rectangles) so
// that a sprite's region costs no pixel scanning at run time.

#include <array>
#include <cstdint>

namespace kv::toolkit {

struct RGNRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    bool operator==(const RGNRect&) const = default;
};

struct RGNDataHeader {
    std::uint32_t dwSize = 0;   // always 32
    std::uint32_t iType = 0;    // always 1: rectangles
    std::uint32_t nCount = 0;   // rectangles in use
    std::uint32_t nRgnSize = 0; // 16 x nCount
    RGNRect rcBound;
};
static_assert(sizeof(RGNDataHeader) == 32);

template <int Capacity> struct RGNShapeRecord {
    RGNDataHeader rdh;
    std::array<RGNRect, Capacity> rects{};
};

constexpr int kBuiltInShapeCapacity = 19;
constexpr int kUserShapeCapacity = 15;
using RGNShape = RGNShapeRecord<kBuiltInShapeCapacity>;
using UserRGNShape = RGNShapeRecord<kUserShapeCapacity>;
static_assert(sizeof(RGNShape) == 336);
static_assert(sizeof(UserRGNShape) == 272);

// Shape ids.
constexpr int kShapeMonster = 0;
constexpr int kShapeBlueMonster = 1;
constexpr int kShapeCursor = 2;
constexpr int kShapeBanner = 3;
constexpr int kShapeMarker = 4;
constexpr int kUserShapeBase = 10000;
constexpr int kBuiltInShapeCount = 6; // ids 0 to 5; id 5 is never filled
constexpr int kUserShapeCount = 8;    // ids 10000 to 10007, never filled by the game

// The five built-in shapes, in id order (what LoadRGNData copies into the table).
const std::array<RGNShape, 5>& builtInShapeData();

} // namespace kv::toolkit
