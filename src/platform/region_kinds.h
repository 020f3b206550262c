#pragma once
// What the region calls report of a result, as the game's region code reads it, and the two
// rules a polygon is filled by.

namespace kv::platform {

// The kind of a region: none (an error), empty, one rectangle, several.
enum RegionKind : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

// ALTERNATE fills what an odd number of edges encloses; WINDING whatever they wind around.
enum PolyFillMode : int { ALTERNATE = 1, WINDING = 2 };

} // namespace kv::platform
