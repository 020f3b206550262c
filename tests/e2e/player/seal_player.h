// A black-box player of the game. It knows the rules and the sprites' outlines, as a person who
// has read the manual would, and sees only what any X client sees: the windows' shapes, the
// pixels on the screen and the pointer. It plays whole games with XTest, like a person with a
// mouse: it reads the play field, plans a star around the monsters (star_planner.h), draws
// and fires it through the game driver, and counts what vanishes.
#pragma once

#include "player/game_driver.h"
#include "player/sprites.h"
#include "player/star_planner.h"
#include "xharness.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::e2e {

// ---------------------------------------------------------------------------------------------
// Playing

// Thrown when the game stops answering as the rules say, or the overall deadline passes.
class PlayerStuck : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SealRecord {
    int round = 0;
    int vanished = 0; // monsters that went with this seal
    int attempts = 0; // seals started for it, the wiped ones included
};

struct GameRecord {
    int score = 0; // 10 × n² summed over the seals
    std::vector<SealRecord> seals;
    std::vector<double> roundSeconds;
    int wiped = 0;                   // seals abandoned because a monster touched the ink
    int inkPixelsRead = 0;           // ink pixels found in the ink colour
    std::vector<std::string> faults; // what the game did against the rules
};

class ShapeChanges;

class SealPlayer {
public:
    using Clock = std::chrono::steady_clock;

    SealPlayer(XClient& x, pid_t game, Clock::time_point deadline);
    ~SealPlayer();
    SealPlayer(const SealPlayer&) = delete;
    SealPlayer& operator=(const SealPlayer&) = delete;

    // Plays every round to its end and dismisses the message boxes, the last one included.
    GameRecord playGame(int rounds = 3, int firstRoundMonsters = 5);

    // What it plays with.
    GameDriver& driver() { return driver_; }
    // Clicks at p once the play field takes clicks there. False when keepGoing turns false
    // first; PlayerStuck when the game does not answer.
    bool placePoint(Point p, const std::function<bool()>& keepGoing = {});
    // Moves the pointer where no monster is and waits until the cursor sprite follows.
    Point park();

    std::string journal() const;
    void note(const std::string& line);

private:
    enum class Outcome { Fired, Wiped, NoPlan };
    Outcome trySeal(int round, int live, int& vanished, bool& cleared);
    int establishCount(int expected);
    int countSurvivors(int before, Point parked, const Region& banner);
    void settle();
    bool dismissBox(std::chrono::milliseconds appearWithin);
    void checkDeadline(const char* doing) const;

    XClient& x_;
    GameDriver driver_;
    Clock::time_point start_;
    Clock::time_point deadline_;
    std::unique_ptr<ShapeChanges> inkChanges_;
    std::vector<std::string> journal_;
    GameRecord record_;
};

} // namespace kv::e2e
