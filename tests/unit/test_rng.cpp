// The game's random generator: the known first draws from its fixed start, restarts, the range
// of its values and its full period of 2^24.

#include "platform/rng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kv::Rng;

constexpr std::uint32_t kPeriod = 1u << 24;

TEST(Rng, TheFirstDrawsFromTheFixedStartAreTheKnownValues)
{
    struct Draw {
        std::uint32_t state;
        double approx;
    };
    const Draw expected[] = {{0xB49EC3, 0.7055475}, {0x888E7A, 0.5334240}, {0x945B55, 0.5795186}};
    Rng rnd;
    ASSERT_EQ(rnd.state(), Rng::kStartState);
    for (const Draw& d : expected) {
        const float value = rnd.next();
        EXPECT_EQ(rnd.state(), d.state);
        EXPECT_EQ(value, static_cast<float>(d.state) / 16777216.0f);
        EXPECT_NEAR(value, d.approx, 1e-7);
    }
}

TEST(Rng, TheProcessGeneratorStartsFromTheFixedStateLikeAFreshOne)
{
    // Nothing else in these tests draws from the process generator.
    ASSERT_EQ(kv::rng().state(), Rng::kStartState);
    Rng fresh;
    EXPECT_EQ(kv::Rnd(), fresh.next());
    EXPECT_EQ(kv::rng().state(), fresh.state());
    kv::rng().reset();
}

TEST(Rng, ResettingToAStateReplaysExactlyTheSequenceFromThatState)
{
    auto draw = [](Rng& rnd, int n) {
        std::vector<float> values;
        for (int i = 0; i < n; ++i)
            values.push_back(rnd.next());
        return values;
    };
    Rng rnd;
    const std::vector<float> first = draw(rnd, 1000);
    const std::uint32_t midway = rnd.state();
    const std::vector<float> second = draw(rnd, 1000);

    rnd.reset();
    EXPECT_EQ(draw(rnd, 1000), first);
    rnd.reset(midway);
    EXPECT_EQ(draw(rnd, 1000), second);
    // Only the low 24 bits make the state.
    rnd.reset(Rng::kStartState | 0xFF000000u);
    EXPECT_EQ(rnd.state(), Rng::kStartState);
    EXPECT_EQ(draw(rnd, 1000), first);
}

TEST(Rng, EveryStateComesOnceInAFullPeriodAndEveryValueLiesInTheHalfOpenUnitRange)
{
    Rng rnd;
    float lowest = 1.0f, highest = 0.0f;
    std::uint32_t steps = 0;
    do {
        const float value = rnd.next();
        ++steps;
        // Each value is its state over 2^24, exactly: a float holds 24 bits.
        if (value != static_cast<float>(rnd.state()) / 16777216.0f || !(value >= 0.0f) ||
            !(value < 1.0f))
            FAIL() << "draw " << steps << " gave " << value << " from state " << rnd.state();
        lowest = value < lowest ? value : lowest;
        highest = value > highest ? value : highest;
    } while (rnd.state() != Rng::kStartState && steps <= kPeriod);
    // Back at the start after exactly 2^24 draws and not before: the cycle holds every state.
    EXPECT_EQ(steps, kPeriod);
    EXPECT_EQ(lowest, 0.0f);
    EXPECT_EQ(highest, static_cast<float>(kPeriod - 1) / 16777216.0f);
}

} // namespace
