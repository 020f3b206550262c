/*
 * Steps one shared state and scales it to a fraction.
 */
#include "rng.h"

namespace kv {

float Rng::next()
{
    constexpr std::uint32_t kMultiplier = 0x43FD43FD;
    constexpr std::uint32_t kIncrement = 0xC39EC3;
    state_ = (state_ * kMultiplier + kIncrement) & 0xFFFFFF;
    // A 24-bit state fits a float exactly, so rounding never yields 1.
    return static_cast<float>(state_) / 16777216.0f;
}

Rng& rng()
{
    static Rng generator;
    return generator;
}

} // namespace kv
