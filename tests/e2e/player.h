// A black-box player of the game. It knows the rules and the sprites' outlines, as a person who
// has read the manual would, and sees only what any X client sees: the windows' shapes, the
// pixels on the screen and the pointer. It plays with XTest, like a person with a mouse.
#pragma once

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
// The sprites as they show in the play field's shape

inline constexpr int kMonsterArea = 74; // pixels in one monster's outline
inline constexpr Rgb kBlackInk{80, 80, 80};
inline constexpr Rect kScorePanelArea{8, 8, 139, 40};

Region monsterShapeAt(Point pictureTopLeft);
Region cursorShapeAt(Point pointer); // the yin-yang sprite, centred on the pointer
Rect markerRectAt(Point startPoint); // the start-point marker of a seal in progress
Rect bannerRectAt(Point sealCentre); // the score banner shown after a capture

// ---------------------------------------------------------------------------------------------
// Reading the play field

// The parts of a region whose pixels touch, diagonals included.
std::vector<Region> connectedParts(const Region& region);

struct MonsterGroup {
    Rect box;             // bounding box of monsters that touch each other
    int monsters = 1;     // at least this many monsters
    bool single = false;  // exactly one monster's outline
    bool counted = false; // made of monster pixels only, so its number is a true lower bound
};

struct FieldReading {
    std::vector<MonsterGroup> groups;
    // The sum over the counted groups. The union of k outlines covers at most k × 74 pixels, so
    // this never exceeds the true number, and it is exact unless two monsters lie exactly on
    // top of each other or one touches another sprite.
    int monstersAtLeast = 0;
};

// shape: the play field's shape; others: where the sprites that are not monsters are now.
FieldReading readField(const Region& shape, const Region& others);

// A solid 9 × 15 block in the shape, where a start-point marker would be (its seal's first
// point); banner-sized blocks do not count.
std::optional<Point> findMarker(const Region& shape);

// ---------------------------------------------------------------------------------------------
// Planning a five-pointed star around monsters

struct StarPlan {
    std::array<Point, 5> corners; // click order: the strokes run 0→1→2→3→4→0
    Point inside;                 // the centre, inside the inner pentagon and clear of the ink
    int captures = 0;             // monsters that lie inside, clear of the ink
    double slack = 0;             // least spare distance between the ink and any monster
    double radius = 0;
};

struct PlanLimits {
    int width = 0;
    int height = 0;
    Rect noClick;           // no corner goes there (the score panel takes those clicks)
    double clearance = 30;  // what every monster must keep from the ink, in pixels
    bool offCentre = false; // also stars centred beside the monsters (near the screen's edges)
};

// The star with the most monsters inside, then the widest slack; none when no star fits.
std::optional<StarPlan> planStar(const std::vector<MonsterGroup>& groups, const PlanLimits& limits);

// The centre of the corners' bounding box, halves truncated: where the banner is centred.
Point sealCentreOf(const std::array<Point, 5>& corners);

// A pixel well inside the ink band of the stroke from a to b (the band lies right of a steep
// stroke and below a flat one).
Point inkProbe(Point a, Point b);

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
