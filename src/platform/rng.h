#pragma once
// The game's uniform random generator: a 24-bit linear congruential generator that starts from
// the same state on every run, so the monsters of a fresh game always start at the same places.

#include <cstdint>

namespace kv {

class Rng {
public:
    static constexpr std::uint32_t kStartState = 0x50000;

    // The next value, 0 <= r < 1, in single precision.
    float next();
    void reset(std::uint32_t state = kStartState) { state_ = state & 0xFFFFFF; }
    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_ = kStartState;
};

// The one generator of the process (the runtime's Rnd).
Rng& rng();
inline float Rnd()
{
    return rng().next();
}

} // namespace kv
