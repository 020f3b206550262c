#pragma once
// The monsters (Module1): one record for each monster of the current round, allocated afresh,
// all zero, at the start of the game and whenever a round is cleared.

#include <cstdint>
#include <vector>

namespace kv::game {

struct MonsterInfo {
    std::int32_t X = 0; // twips, top-left corner of the sprite
    std::int32_t Y = 0;
    float StepX = 0; // radians per tick
    float StepY = 0;
    float AngleX = 0; // radians
    float AngleY = 0;
    float LimitX = 0; // whole radians; past it the drift is drawn anew
    float LimitY = 0;
    std::int32_t Pause = 0;    // ticks left standing still
    std::int32_t Captured = 0; // 0 free, -1 captured
};

constexpr std::int32_t kTrue = -1;
constexpr std::int32_t kFalse = 0;

extern std::vector<MonsterInfo> Monsters;

// Allocates indices 0 to count - 1 (count rounded), every field zero.
void AllocateMonsters(float count);

} // namespace kv::game
