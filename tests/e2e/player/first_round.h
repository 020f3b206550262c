// The first round's monsters as every frame tick leaves them, worked out from the rules rather
// than taken from the game: its runtime's random generator (24-bit linear congruential, single
// precision, from its fixed start state), the monsters' spawn near the middle of the screen and
// their drift. The reference of the frame-exact and reliability tests: each frame the play field
// shows is one of these layouts, with the cursor sprite at the pointer.
#pragma once

#include "xharness.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kv::e2e {

// The runtime's generator from its fixed start state.
class RoundGenerator {
public:
    float next();

private:
    std::uint32_t state_ = 0x50000;
};

class FirstRound {
public:
    static constexpr int kMonsters = 5;

    // On a screen of that size in logical pixels, with that many twips to the pixel (15 at 96
    // dots per inch).
    explicit FirstRound(int screenWidth, int screenHeight, int twipsPerPixel = 15);

    // The monsters' outlines after `tick` frame ticks; tick 0 is the round's start-up frame.
    const Region& monsters(int tick);
    // Their pictures' boxes then.
    const std::array<Rect, kMonsters>& boxes(int tick);
    // The play field's shape of that frame with the pointer there: the start-up frame has no
    // cursor sprite yet, every later one has.
    Region frame(int tick, Point pointer);

private:
    struct Monster {
        std::int32_t x = 0, y = 0; // twips, the picture's top-left corner
        float stepX = 0, stepY = 0, angleX = 0, angleY = 0, limitX = 0, limitY = 0;
        std::int32_t pause = 0;
    };
    void newDrift(float& step, float& limit, float& angle, double divisor);
    void move(Monster& m);
    void extendTo(int tick);
    void record();

    int width_, height_, twips_; // the screen in twips, and twips to the pixel
    RoundGenerator rnd_;
    std::array<Monster, kMonsters> monsters_{};
    std::vector<Region> layouts_;
    std::vector<std::array<Rect, kMonsters>> boxes_;
};

// The play field's first shape: the five monsters where the round begins.
Region firstRoundShape(int screenWidth, int screenHeight, int twipsPerPixel = 15);

} // namespace kv::e2e
