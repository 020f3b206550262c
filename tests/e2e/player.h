// A black-box player of the game. It knows the rules and the sprites' outlines, as a person who
// has read the manual would, and sees only what any X client sees: the windows' shapes, the
// pixels on the screen and the pointer. It plays with XTest, like a person with a mouse.
#pragma once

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

    // ---- Building blocks ----
    Region fieldShape(); // the play field's shape as it is now
    std::optional<WindowInfo> inkWindow();
    bool inkMapped();
    Region inkShape(); // empty while the ink window does not exist yet
    // Moves the pointer to p, waits until the cursor sprite is there and the play field takes
    // clicks there, then clicks. False when keepGoing turns false first.
    bool placePoint(
        Point p, const std::function<bool()>& keepGoing = [] { return true; });
    // Moves the pointer where no monster is and waits until the cursor sprite follows.
    Point park();
    FieldReading look(const Region& alsoNotMonsters = {});
    // Waits for a "Kurovane" message box, presses Return on it and waits until it has gone.
    bool dismissBox(std::chrono::milliseconds appearWithin);
    bool boxShown();

    std::string journal() const;
    void note(const std::string& line);

private:
    enum class Outcome { Fired, Wiped, NoPlan };
    Outcome trySeal(int round, int live, int& vanished, bool& cleared);
    bool markerShown(Point startPoint);
    bool inkHas(Point probe);
    int establishCount(int expected);
    int countSurvivors(int before, Point parked, const Region& banner);
    Point freeSpot();
    void settle();
    void checkDeadline(const char* doing) const;
    WindowId field();

    XClient& x_;
    pid_t game_;
    Clock::time_point start_;
    Clock::time_point deadline_;
    WindowId field_ = 0;
    WindowId fieldFrame_ = 0; // what the play field is stacked as among the root's children
    WindowId ink_ = 0;
    std::unique_ptr<ShapeChanges> inkChanges_;
    std::vector<std::string> journal_;
    GameRecord record_;
};

} // namespace kv::e2e
