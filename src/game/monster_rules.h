#pragma once
// How a monster starts and moves: pure rules over one record, the random generator and the
// screen, so that they can be checked step by step without a window.

#include "monsters.h"

#include "platform/rng.h"

namespace kv::game {

struct FieldMetrics {
    double widthTwips = 0;  // Screen.Width
    double heightTwips = 0; // Screen.Height
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
};

// Start values of a new monster near the screen centre (eight draws).
void spawnMonster(MonsterInfo& m, Rng& rnd, const FieldMetrics& field);

// One tick: stands still while paused, else drifts, steps, wraps at the edges and may start a
// pause.
void moveMonster(MonsterInfo& m, Rng& rnd, const FieldMetrics& field, int roundNo);

// Constants of the motion.
constexpr int kEdgeMarginPixels = 16;
constexpr int kPauseChance = 250; // a pause starts when Int(r * 250) = 3
constexpr int kPauseUnitTicks = 50;

} // namespace kv::game
