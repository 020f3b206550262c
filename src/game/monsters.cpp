/*
 * Keeps the round's monster records; each allocation replaces them all, so references into the old
 * array go stale.
 */
#include "monsters.h"

#include "platform/numbers.h"

#include <algorithm>

namespace kv::game {

std::vector<MonsterInfo> Monsters;

void AllocateMonsters(float count)
{
    const int last = roundHalfEven(static_cast<double>(count) - 1);
    Monsters.assign(static_cast<std::size_t>(std::max(0, last + 1)), MonsterInfo{});
}

} // namespace kv::game
