/*
 * Places a monster around the middle of the field, then moves it one step per call along angles
 * that grow until they are redrawn. Both functions change the caller's MonsterInfo and draw from
 * the Rng passed in, so the order of draws shapes the path. Spawning comes first, as moving builds
 * on the stored position and drift.
 */
#include "monster_rules.h"

#include "platform/numbers.h"

#include <cmath>

namespace kv::game {

namespace {

// The drift of one axis drawn anew: step, then limit, then the angle below the limit.
void redrawDrift(float& step, float& limit, float& angle, Rng& rnd, float stepDivisor)
{
    // With draws of 0.5 and divisor 10000: step 0.008, limit 36, angle 27, so about 1125 moves
    // until the next redraw.
    step = std::floor(rnd.next() * 100.0f + 30.0f) / stepDivisor;
    limit = std::floor(rnd.next() * 36.0f + 18.0f);
    angle = limit - std::floor(rnd.next() * 18.0f);
}

} // namespace

void spawnMonster(MonsterInfo& m, Rng& rnd, const FieldMetrics& field)
{
    const float r1 = rnd.next();
    m.X = intDiv(roundHalfEven(field.widthTwips), 2) +
          pixelsToTwips(r1 * 400.0f - 200.0f, field.twipsPerPixelX);
    const float r2 = rnd.next();
    m.Y = intDiv(roundHalfEven(field.heightTwips), 2) +
          pixelsToTwips(r2 * 400.0f - 200.0f, field.twipsPerPixelY);
    redrawDrift(m.StepX, m.LimitX, m.AngleX, rnd, 10000.0f);
    redrawDrift(m.StepY, m.LimitY, m.AngleY, rnd, 1000.0f);
    m.Captured = kFalse;
}

void moveMonster(MonsterInfo& m, Rng& rnd, const FieldMetrics& field, int roundNo)
{
    // A paused monster draws no random numbers and its angles stand still.
    if (m.Pause > 0) {
        m.Pause = m.Pause - 1;
        if (m.Pause <= 0)
            m.Pause = 0;
        return;
    }
    m.AngleX = m.AngleX + m.StepX;
    if (m.AngleX > m.LimitX)
        redrawDrift(m.StepX, m.LimitX, m.AngleX, rnd, 10000.0f);
    m.AngleY = m.AngleY + m.StepY;
    if (m.AngleY > m.LimitY)
        redrawDrift(m.StepY, m.LimitY, m.AngleY, rnd, 1000.0f);

    // Round 1 gives 1.5, round 3 gives 2.5.
    const double speed = roundNo * 0.5 + 1;
    const double stepX = std::floor(rnd.next() * 30.0f + 10.0f);
    m.X = roundHalfEven(stepX * std::cos(static_cast<double>(m.AngleX)) * speed + m.X);
    const double stepY = std::floor(rnd.next() * 30.0f + 10.0f);
    m.Y = roundHalfEven(stepY * std::sin(static_cast<double>(m.AngleY)) * speed + m.Y);

    const std::int32_t mx = pixelsToTwips(kEdgeMarginPixels, field.twipsPerPixelX);
    const std::int32_t my = pixelsToTwips(kEdgeMarginPixels, field.twipsPerPixelY);
    const double W = field.widthTwips, H = field.heightTwips;
    if (m.Y < 0)
        m.Y = roundHalfEven(H - my);
    if (m.Y + my > H)
        m.Y = 0;
    if (m.X + mx > W)
        m.X = 0;
    if (m.X < 0)
        m.X = roundHalfEven(W - mx);

    // The second draw happens only on a hit; below 0.1 it gives a pause of zero.
    if (std::floor(rnd.next() * static_cast<float>(kPauseChance)) == 3.0f)
        m.Pause = static_cast<std::int32_t>(std::floor(rnd.next() * 10.0f)) * kPauseUnitTicks;
}

} // namespace kv::game
