/*
 * Replays the first round's monster movement tick by tick and keeps the layout of each tick. The
 * constructor places the monsters and records tick 0; later lookups go through extendTo, which
 * simulates only the ticks not stored yet. All monsters draw from one generator in a fixed order,
 * so adding, dropping or swapping a draw shifts the numbers for everything after it.
 */
#include "player/first_round.h"

#include "player/sprites.h"

#include <algorithm>
#include <cmath>

namespace kv::e2e {

namespace {

// Real values stored into whole numbers: the nearest, halves to even (the default rounding).
std::int32_t toWhole(double value)
{
    return static_cast<std::int32_t>(std::nearbyint(value));
}

} // namespace

float RoundGenerator::next()
{
    // Keeping the low 24 bits makes the 32-bit overflow harmless, and a 24-bit state fits a float
    // exactly, so the result is at least 0 and below 1.
    state_ = (state_ * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    return static_cast<float>(state_) / 16777216.0f;
}

FirstRound::FirstRound(int screenWidth, int screenHeight, int twipsPerPixel)
    : width_(screenWidth * twipsPerPixel), height_(screenHeight * twipsPerPixel),
      twips_(twipsPerPixel)
{
    // Each monster takes two numbers for its place, within 200 pixels of the middle, and
    // six for its drift.
    for (Monster& m : monsters_) {
        const float r1 = rnd_.next();
        m.x = width_ / 2 + toWhole(double(r1 * 400.0f - 200.0f) * twips_);
        const float r2 = rnd_.next();
        m.y = height_ / 2 + toWhole(double(r2 * 400.0f - 200.0f) * twips_);
        newDrift(m.stepX, m.limitX, m.angleX, 10000);
        newDrift(m.stepY, m.limitY, m.angleY, 1000);
        // The start-up draws each monster with its own fields, which snaps them to pixels.
        m.x = m.x / twips_ * twips_;
        m.y = m.y / twips_ * twips_;
    }
    record();
}

void FirstRound::newDrift(float& step, float& limit, float& angle, double divisor)
{
    // With draws of 0.5 and divisor 10000 the step is 80 / 10000 = 0.008, the limit 36 and the
    // angle 36 - 9 = 27.
    step = static_cast<float>(std::floor(rnd_.next() * 100.0f + 30.0f) / divisor);
    limit = std::floor(rnd_.next() * 36.0f + 18.0f);
    angle = limit - std::floor(rnd_.next() * 18.0f);
}

void FirstRound::move(Monster& m)
{
    // A paused monster draws no numbers, so a pause also changes which numbers the monsters after
    // it get.
    if (m.pause > 0) {
        m.pause = std::max(m.pause - 1, 0);
        return;
    }
    m.angleX = m.angleX + m.stepX;
    if (m.angleX > m.limitX)
        newDrift(m.stepX, m.limitX, m.angleX, 10000);
    m.angleY = m.angleY + m.stepY;
    if (m.angleY > m.limitY)
        newDrift(m.stepY, m.limitY, m.angleY, 1000);
    constexpr double kRound1Speed = 1 * 0.5 + 1;
    const float lengthX = std::floor(rnd_.next() * 30.0f + 10.0f);
    // The sum is rounded, not the step: 25 * 1 * 1.5 added to 7681 gives 7718.5, stored as 7718.
    m.x = toWhole(double(lengthX) * std::cos(double(m.angleX)) * kRound1Speed + m.x);
    const float lengthY = std::floor(rnd_.next() * 30.0f + 10.0f);
    m.y = toWhole(double(lengthY) * std::sin(double(m.angleY)) * kRound1Speed + m.y);
    // A monster that leaves the screen comes back at the other edge.
    const int margin = 16 * twips_;
    // A monster put at height_ - margin stays there, because the next comparison is strict.
    if (m.y < 0)
        m.y = height_ - margin;
    if (m.y + margin > height_)
        m.y = 0;
    if (m.x + margin > width_)
        m.x = 0;
    if (m.x < 0)
        m.x = width_ - margin;
    // About one move in 250 takes a second draw, for a pause of 0 to 450 ticks in steps of 50.
    if (std::floor(rnd_.next() * 250.0f) == 3.0f)
        m.pause = static_cast<std::int32_t>(std::floor(rnd_.next() * 10.0f)) * 50;
}

void FirstRound::record()
{
    Region all;
    std::array<Rect, kMonsters> boxes;
    for (std::size_t i = 0; i < monsters_.size(); ++i) {
        const Point at{monsters_[i].x / twips_, monsters_[i].y / twips_};
        all = all.united(monsterShapeAt(at));
        boxes[i] = {at.x, at.y, kMonsterWidth, kMonsterHeight};
    }
    layouts_.push_back(std::move(all));
    boxes_.push_back(boxes);
}

void FirstRound::extendTo(int tick)
{
    while (static_cast<int>(layouts_.size()) <= tick) {
        for (Monster& m : monsters_)
            move(m);
        record();
    }
}

// The reference lasts only until a call for a tick not stored yet, whose push_back may move the
// layouts; tick must not be negative.
const Region& FirstRound::monsters(int tick)
{
    extendTo(tick);
    return layouts_[static_cast<std::size_t>(tick)];
}

const std::array<Rect, FirstRound::kMonsters>& FirstRound::boxes(int tick)
{
    extendTo(tick);
    return boxes_[static_cast<std::size_t>(tick)];
}

Region FirstRound::frame(int tick, Point pointer)
{
    const Region& layout = monsters(tick);
    return tick == 0 ? layout : layout.united(cursorShapeAt(pointer));
}

Region firstRoundShape(int screenWidth, int screenHeight, int twipsPerPixel)
{
    return FirstRound(screenWidth, screenHeight, twipsPerPixel).monsters(0);
}

} // namespace kv::e2e
