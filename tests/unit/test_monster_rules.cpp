// How monsters start and move: the spawn's ranges and its exact first monster, one tick of
// motion against hand-computed steps (drift redraws, wrap-around at each edge, pauses), the
// number of random draws per tick, the step length per round and the field's bounds.
//
// The generator's draws used below come from its known sequence; each row names the draws it
// consumes, so every expectation can be followed by hand.

#include "game/monster_rules.h"

#include "platform/rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

using kv::Rng;
using kv::game::FieldMetrics;
using kv::game::MonsterInfo;
using kv::game::moveMonster;
using kv::game::spawnMonster;

// 1280 x 800 pixels at 15 twips per pixel; the 16-pixel margin is 240 twips.
constexpr FieldMetrics kField{19200, 12000, 15, 15};

// How many draws lead from one generator state to another (-1 when more than 32).
int drawsBetween(std::uint32_t from, std::uint32_t to)
{
    Rng rnd;
    rnd.reset(from);
    for (int n = 0; n <= 32; ++n) {
        if (rnd.state() == to)
            return n;
        rnd.next();
    }
    return -1;
}

Rng rngAt(std::uint32_t state)
{
    Rng rnd;
    rnd.reset(state);
    return rnd;
}

TEST(SpawnMonster, TheFirstMonsterOfAFreshGeneratorLandsWhereItsEightDrawsPutIt)
{
    MonsterInfo m;
    m.Pause = 7;     // not the spawn's to write
    m.Captured = -1; // a stale flag the spawn clears
    Rng rnd;
    spawnMonster(m, rnd, kField);

    // r1 = 0.7055475: 0.7055475 x 400 - 200 = 82.219 px, x 15 = 1233.28 -> 1233 twips.
    EXPECT_EQ(m.X, 9600 + 1233);
    // r2 = 0.5334240: 13.3696 px, x 15 = 200.54 -> 201 twips.
    EXPECT_EQ(m.Y, 6000 + 201);
    // r3 = 0.5795186: Int(57.95 + 30) = 87.
    EXPECT_EQ(m.StepX, 0.0087f);
    // r4 = 0.2895625: Int(10.42 + 18) = 28; r5 = 0.3019480: 28 - Int(5.44) = 23.
    EXPECT_EQ(m.LimitX, 28.0f);
    EXPECT_EQ(m.AngleX, 23.0f);
    // r6 = 0.7747401: Int(77.47 + 30) = 107.
    EXPECT_EQ(m.StepY, 0.107f);
    // r7 = 0.0140176: Int(0.50 + 18) = 18; r8 = 0.7607236: 18 - Int(13.69) = 5.
    EXPECT_EQ(m.LimitY, 18.0f);
    EXPECT_EQ(m.AngleY, 5.0f);
    EXPECT_EQ(m.Pause, 7);
    EXPECT_EQ(m.Captured, kv::game::kFalse);
    EXPECT_EQ(drawsBetween(Rng::kStartState, rnd.state()), 8);
}

TEST(SpawnMonster, EverySpawnLiesWithin200PixelsOfTheCentreWithItsDriftInTheGivenRanges)
{
    struct Field {
        const char* name;
        FieldMetrics field;
        std::int32_t centreX, centreY;
    };
    const Field fields[] = {
        {"1280 x 800 at 15", kField, 9600, 6000},
        {"1279 x 799 at 15, odd twips halves truncate", {19185, 11985, 15, 15}, 9592, 5992},
        {"1920 x 1080 at 12", {23040, 12960, 12, 12}, 11520, 6480},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        const std::int32_t reachX = 200 * static_cast<std::int32_t>(f.field.twipsPerPixelX);
        const std::int32_t reachY = 200 * static_cast<std::int32_t>(f.field.twipsPerPixelY);
        std::int32_t lowX = reachX, highX = -reachX, lowY = reachY, highY = -reachY;
        std::set<int> stepsX, stepsY, limitsX, limitsY, backX, backY;
        Rng rnd;
        for (int i = 0; i < 20000; ++i) {
            MonsterInfo m;
            spawnMonster(m, rnd, f.field);
            const std::int32_t dx = m.X - f.centreX, dy = m.Y - f.centreY;
            ASSERT_LE(std::abs(dx), reachX) << "spawn " << i;
            ASSERT_LE(std::abs(dy), reachY) << "spawn " << i;
            lowX = std::min(lowX, dx);
            highX = std::max(highX, dx);
            lowY = std::min(lowY, dy);
            highY = std::max(highY, dy);

            const int kx = static_cast<int>(std::lround(m.StepX * 10000.0f));
            const int ky = static_cast<int>(std::lround(m.StepY * 1000.0f));
            ASSERT_EQ(m.StepX, static_cast<float>(kx) / 10000.0f) << "spawn " << i;
            ASSERT_EQ(m.StepY, static_cast<float>(ky) / 1000.0f) << "spawn " << i;
            ASSERT_EQ(m.LimitX, std::floor(m.LimitX)) << "spawn " << i;
            ASSERT_EQ(m.LimitY, std::floor(m.LimitY)) << "spawn " << i;
            ASSERT_EQ(m.AngleX, std::floor(m.AngleX)) << "spawn " << i;
            ASSERT_EQ(m.AngleY, std::floor(m.AngleY)) << "spawn " << i;
            stepsX.insert(kx);
            stepsY.insert(ky);
            limitsX.insert(static_cast<int>(m.LimitX));
            limitsY.insert(static_cast<int>(m.LimitY));
            backX.insert(static_cast<int>(m.LimitX - m.AngleX));
            backY.insert(static_cast<int>(m.LimitY - m.AngleY));
        }
        // The whole range is used, not a part of it.
        EXPECT_LT(lowX, -reachX * 99 / 100);
        EXPECT_GT(highX, reachX * 99 / 100);
        EXPECT_LT(lowY, -reachY * 99 / 100);
        EXPECT_GT(highY, reachY * 99 / 100);
        for (const auto* steps : {&stepsX, &stepsY}) {
            EXPECT_EQ(*steps->begin(), 30);
            EXPECT_EQ(*steps->rbegin(), 129);
            EXPECT_EQ(steps->size(), 100u);
        }
        for (const auto* limits : {&limitsX, &limitsY}) {
            EXPECT_EQ(*limits->begin(), 18);
            EXPECT_EQ(*limits->rbegin(), 53);
            EXPECT_EQ(limits->size(), 36u);
        }
        for (const auto* back : {&backX, &backY}) {
            EXPECT_EQ(*back->begin(), 0);
            EXPECT_EQ(*back->rbegin(), 17);
            EXPECT_EQ(back->size(), 18u);
        }
    }
}

// Angles whose cosine or sine is 1 or -1 to within 1e-14: a step of length s moves by s x
// speed on that axis, the last bit of rounding lost toward zero.
constexpr float kRight = 6.2831855f; // 2 pi, cos = +1
constexpr float kLeft = 3.1415927f;  // pi, cos = -1
constexpr float kDown = 1.5707964f;  // pi / 2, sin = +1
constexpr float kUp = 4.712389f;     // 3 pi / 2, sin = -1

// A monster mid-field, drifting slowly, far from both limits.
constexpr MonsterInfo kMid{9600, 6000, 0.005f, 0.05f, 10, 10, 20, 20, 0};

struct MoveCase {
    const char* name;
    int round;
    std::uint32_t state;
    // Records in field order: X, Y, StepX, StepY, AngleX, AngleY, LimitX, LimitY, Pause.
    MonsterInfo before, after;
    int draws;
};

// Rows starting at the generator's fixed state draw 0.7055475, 0.5334240, 0.5795186, 0.2895625,
// 0.3019480, 0.7747401, 0.0140176, 0.7607236 in turn. A step length is Int(r x 30 + 10), so the
// first two give 31 and 26; the third, the pause test, gives Int(144.9) = 144: no pause.
constexpr std::uint32_t kStart = Rng::kStartState;
// clang-format off
const MoveCase kMoveCases[] = {
    // 31 x cos(10.005) x 1.5 = -38.89; 26 x sin(10.05) x 1.5 = -22.83.
    {"a step inside the field is the drawn length times 1.5 in round 1", 1, kStart, kMid,
     {9561, 5977, 0.005f, 0.05f, 10.005f, 10.05f, 20, 20, 0}, 3},
    // 31 x cos(10.005) x 2.5 = -64.82; 26 x sin(10.05) x 2.5 = -38.04.
    {"the same step is 2.5 times the length in round 3", 3, kStart, kMid,
     {9535, 5962, 0.005f, 0.05f, 10.005f, 10.05f, 20, 20, 0}, 3},
    // 19.995 + 0.005 is 20 in single precision; 31 x cos(20) x 1.5 = 18.98.
    {"an angle that reaches its limit exactly keeps its drift", 1, kStart,
     {9600, 6000, 0.005f, 0.05f, 19.995f, 10, 20, 20, 0},
     {9619, 5977, 0.005f, 0.05f, 20, 10.05f, 20, 20, 0}, 3},
    // Step Int(70.55 + 30) / 10000, limit Int(19.20 + 18), angle 37 - Int(10.43); then
    // 18 x cos(27) x 1.5 = -7.89 and 19 x sin(10.05) x 1.5 = -16.68; the pause test gives 193.
    {"an angle past its limit draws a new horizontal drift before the step", 1, kStart,
     {9600, 6000, 0.005f, 0.05f, 20, 10, 20, 20, 0},
     {9592, 5983, 0.01f, 0.05f, 27, 10.05f, 37, 20, 0}, 6},
    // 18 x cos(10.005) x 1.5 = -22.58; 19 x sin(27) x 1.5 = 27.26.
    {"the vertical drift is drawn anew with ten times the step", 1, kStart,
     {9600, 6000, 0.005f, 0.05f, 10, 20, 20, 20, 0},
     {9577, 6027, 0.005f, 0.1f, 10.005f, 27, 20, 37, 0}, 6},
    // Vertical: Int(28.97 + 30) = 58, Int(10.87 + 18) = 28, 28 - Int(13.95) = 15; then
    // 10 x cos(27) x 1.5 = -4.38 and 32 x sin(15) x 1.5 = 31.21.
    {"both drifts are drawn anew, horizontal first", 1, kStart,
     {9600, 6000, 0.005f, 0.05f, 20, 20, 20, 20, 0},
     {9596, 6031, 0.01f, 0.058f, 27, 15, 37, 28, 0}, 9},
    // 5 - 39 < 0, so 12000 - 240.
    {"above the top it reappears 16 pixels above the bottom", 1, kStart,
     {9600, 5, 0.005f, 0, 10, kUp, 20, 53, 0},
     {9561, 11760, 0.005f, 0, 10.005f, kUp, 20, 53, 0}, 3},
    // 11755 + 39 + 240 > 12000.
    {"past the bottom margin it reappears at the top", 1, kStart,
     {9600, 11755, 0.005f, 0, 10, kDown, 20, 53, 0},
     {9561, 0, 0.005f, 0, 10.005f, kDown, 20, 53, 0}, 3},
    // 11721 + 39 + 240 = 12000, not beyond it.
    {"landing exactly 16 pixels above the bottom stays there", 1, kStart,
     {9600, 11721, 0.005f, 0, 10, kDown, 20, 53, 0},
     {9561, 11760, 0.005f, 0, 10.005f, kDown, 20, 53, 0}, 3},
    {"one twip further down wraps to the top", 1, kStart,
     {9600, 11722, 0.005f, 0, 10, kDown, 20, 53, 0},
     {9561, 0, 0.005f, 0, 10.005f, kDown, 20, 53, 0}, 3},
    // 18955 + 46.4999 rounds to 19001; + 240 > 19200.
    {"past the right margin it reappears at the left edge", 1, kStart,
     {18955, 6000, 0, 0.05f, kRight, 10, 53, 20, 0},
     {0, 5977, 0, 0.05f, kRight, 10.05f, 53, 20, 0}, 3},
    // 5 - 46.5 < 0, so 19200 - 240.
    {"left of the left edge it reappears 16 pixels left of the right edge", 1, kStart,
     {5, 6000, 0, 0.05f, kLeft, 10, 53, 20, 0},
     {18960, 5977, 0, 0.05f, kLeft, 10.05f, 53, 20, 0}, 3},
    // 46 - 46.4999 rounds to 0, which is not left of the edge.
    {"landing exactly on the left edge stays there", 1, kStart,
     {46, 6000, 0, 0.05f, kLeft, 10, 53, 20, 0},
     {0, 5977, 0, 0.05f, kLeft, 10.05f, 53, 20, 0}, 3},
    {"one twip further left wraps to the right", 1, kStart,
     {45, 6000, 0, 0.05f, kLeft, 10, 53, 20, 0},
     {18960, 5977, 0, 0.05f, kLeft, 10.05f, 53, 20, 0}, 3},
    {"past the bottom right corner both axes wrap in one tick", 1, kStart,
     {18955, 11755, 0, 0, kRight, kDown, 53, 53, 0},
     {0, 0, 0, 0, kRight, kDown, 53, 53, 0}, 3},
    {"a paused monster counts down and draws nothing", 1, kStart,
     {9600, 6000, 0.005f, 0.05f, 10, 10, 20, 20, 3},
     {9600, 6000, 0.005f, 0.05f, 10, 10, 20, 20, 2}, 0},
    {"the last paused tick still stands", 1, kStart,
     {9600, 6000, 0.005f, 0.05f, 10, 10, 20, 20, 1}, kMid, 0},
    // Draws 0.6704335, 0.0658290: lengths 30 and 11; 0.0136148: Int(3.40) = 3, a pause;
    // 0.9558409: Int(9.56) x 50 = 450. 30 x cos(10.005) x 1.5 = -37.64; 11 x sin(10.05) x 1.5
    // = -9.66.
    {"a pause test of 3 starts a pause of Int(r x 10) x 50 ticks", 1, 0x7DA069, kMid,
     {9562, 5990, 0.005f, 0.05f, 10.005f, 10.05f, 20, 20, 450}, 4},
    // Draws 0.4754124, 0.4414198: lengths 24 and 23; 0.0152603: Int(3.81) = 3;
    // 0.0656503: Int(0.66) = 0.
    {"a pause that draws a length of 0 is no pause", 1, 0x698F61, kMid,
     {9570, 5980, 0.005f, 0.05f, 10.005f, 10.05f, 20, 20, 0}, 4},
};
// clang-format on

void expectSameMonster(const MonsterInfo& actual, const MonsterInfo& expected)
{
    EXPECT_EQ(actual.X, expected.X);
    EXPECT_EQ(actual.Y, expected.Y);
    EXPECT_EQ(actual.StepX, expected.StepX);
    EXPECT_EQ(actual.StepY, expected.StepY);
    EXPECT_EQ(actual.AngleX, expected.AngleX);
    EXPECT_EQ(actual.AngleY, expected.AngleY);
    EXPECT_EQ(actual.LimitX, expected.LimitX);
    EXPECT_EQ(actual.LimitY, expected.LimitY);
    EXPECT_EQ(actual.Pause, expected.Pause);
    EXPECT_EQ(actual.Captured, expected.Captured);
}

TEST(MoveMonster, OneTickFollowsTheHandComputedStepAndDrawsInTheGivenOrder)
{
    for (const MoveCase& c : kMoveCases) {
        SCOPED_TRACE(c.name);
        MonsterInfo m = c.before;
        Rng rnd = rngAt(c.state);
        moveMonster(m, rnd, kField, c.round);
        expectSameMonster(m, c.after);
        EXPECT_EQ(drawsBetween(c.state, rnd.state()), c.draws);
    }
}

TEST(MoveMonster, APauseOf450TicksStandsStillForExactly450TicksThenMoves)
{
    // The tick that starts the pause still moves (the pause row above).
    MonsterInfo m = kMid;
    Rng rnd = rngAt(0x7DA069);
    moveMonster(m, rnd, kField, 1);
    ASSERT_EQ(m.Pause, 450);
    const MonsterInfo still = m;
    const std::uint32_t state = rnd.state();
    for (int tick = 1; tick <= 450; ++tick) {
        moveMonster(m, rnd, kField, 1);
        ASSERT_EQ(m.X, still.X) << "tick " << tick;
        ASSERT_EQ(m.Y, still.Y) << "tick " << tick;
        ASSERT_EQ(m.AngleX, still.AngleX) << "tick " << tick;
        ASSERT_EQ(m.AngleY, still.AngleY) << "tick " << tick;
        ASSERT_EQ(m.Pause, 450 - tick) << "tick " << tick;
        ASSERT_EQ(rnd.state(), state) << "tick " << tick;
    }
    moveMonster(m, rnd, kField, 1);
    EXPECT_NE(m.AngleX, still.AngleX);
    EXPECT_GE(drawsBetween(state, rnd.state()), 3);
}

TEST(MoveMonster, EachStepStaysWithin39TimesTheRoundsSpeedAndGoesBeyondTheRoundBefore)
{
    // Speeds 1.5, 2.0 and 2.5: the step is shorter than 58.5, 78 and 97.5 twips. Rounded to whole
    // twips it can reach a whole bound (78) but never pass it. Round 1's floor is the unscaled 39.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const double bound = 39.0 * (round * 0.5 + 1);
        const double previous = round == 1 ? 39.0 : 39.0 * ((round - 1) * 0.5 + 1);
        Rng rnd;
        MonsterInfo m;
        spawnMonster(m, rnd, kField);
        std::int32_t longestX = 0, longestY = 0;
        for (int tick = 0; tick < 20000; ++tick) {
            // Back to the middle and moving every tick, so that no wrap or pause hides a step.
            m.X = 9600;
            m.Y = 6000;
            m.Pause = 0;
            moveMonster(m, rnd, kField, round);
            const std::int32_t dx = std::abs(m.X - 9600), dy = std::abs(m.Y - 6000);
            ASSERT_LE(dx, bound) << "tick " << tick;
            ASSERT_LE(dy, bound) << "tick " << tick;
            longestX = std::max(longestX, dx);
            longestY = std::max(longestY, dy);
        }
        EXPECT_GT(longestX, previous);
        EXPECT_GT(longestY, previous);
    }
}

TEST(MoveMonster, AfterEveryMoveTheCornerLiesBetweenTheFieldsEdgeAndItsMargin)
{
    struct Field {
        const char* name;
        FieldMetrics field;
        std::int32_t marginX, marginY;
    };
    const Field fields[] = {
        {"1280 x 800 at 15", kField, 240, 240},
        {"1920 x 1080 at 12", {23040, 12960, 12, 12}, 192, 192},
        {"a 40 x 30 pixel field at 15", {600, 450, 15, 15}, 240, 240},
    };
    for (const Field& f : fields) {
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(testing::Message() << f.name << ", round " << round);
            Rng rnd;
            MonsterInfo m;
            spawnMonster(m, rnd, f.field);
            // The small field's spawn lies off it; the first move brings it in.
            moveMonster(m, rnd, f.field, round);
            int wraps = 0;
            for (int tick = 0; tick < 50000; ++tick) {
                const MonsterInfo before = m;
                moveMonster(m, rnd, f.field, round);
                ASSERT_GE(m.X, 0) << "tick " << tick;
                ASSERT_LE(m.X, f.field.widthTwips - f.marginX) << "tick " << tick;
                ASSERT_GE(m.Y, 0) << "tick " << tick;
                ASSERT_LE(m.Y, f.field.heightTwips - f.marginY) << "tick " << tick;
                wraps += std::abs(m.X - before.X) > 100 || std::abs(m.Y - before.Y) > 100;
            }
            EXPECT_GT(wraps, 0);
        }
    }
}

} // namespace
