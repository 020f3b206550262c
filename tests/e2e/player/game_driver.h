// The one driver of the real game, as a player with a mouse and a keyboard drives it, seeing only
// what any X client sees (the windows, their shapes and pixels, the pointer): pointing and
// clicking where the play field takes clicks (only where its shape is, so the driver waits for
// the cursor sprite to come under the pointer), the ink and the start-point marker, the popup
// menu and the boxes worked with the keyboard, free spots and lone monsters, and seals of any
// size drawn corner by corner wherever they are wanted.
#pragma once

#include "player/sprites.h"
#include "player/star_planner.h"
#include "xharness.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

namespace kv::e2e {

// The game's logical pixels in the X server's pixels, as Qt and the game map them under a
// screen scale: a logical pixel covers the native pixels between its edges, each edge rounded
// from its logical place. Ratio 1 is the identity.
struct Scaling {
    double ratio = 1;

    int edge(int logical) const { return static_cast<int>(std::floor(logical * ratio + 0.5)); }
    // The logical pixel that a native pixel belongs to.
    int logicalOf(int native) const;
    Point point(Point logical) const { return {edge(logical.x), edge(logical.y)}; }
    Rect rect(const Rect& r) const;
    Region region(const Region& logical) const;
    // A window's place and size, which Qt scales each on its own.
    Rect window(const Rect& r) const { return {edge(r.x), edge(r.y), edge(r.w), edge(r.h)}; }
};

// How the driver moves the pointer and presses its buttons.
class PointerInput {
public:
    virtual ~PointerInput() = default;
    virtual void move(Point to) = 0;
    virtual void click(unsigned button) = 0;
};

// Through anything that moves a pointer and clicks as XClient does: XTest on an X connection
// (the server makes real device input of it), or a Wayland compositor's own input
// (WaylandSession).
template <class Device> class PointerOf : public PointerInput {
public:
    explicit PointerOf(Device& device) : device_(device) {}
    void move(Point to) override { device_.movePointer(to.x, to.y); }
    void click(unsigned button) override { device_.click(button); }

private:
    Device& device_;
};
using XTestPointer = PointerOf<XClient>;

enum class SealOutcome {
    Drawn, // six corners placed, ready to fire
    Fired, // the seventh click fired it
    Wiped, // a monster touched the ink (or a stroke was refused) on the way
    Stuck, // the game did not answer the clicks (a box open, the game gone)
};

class GameDriver {
public:
    // The game of that process, through its restarts; pointer input through XTest on x.
    GameDriver(XClient& x, const GameRun& game, Scaling scale = {});
    // A game started otherwise (an installed copy, say).
    GameDriver(XClient& x, pid_t game, Scaling scale = {});
    // Pointer input through another way in (a compositor's, say); x still reads the windows,
    // the pointer's place and the pixels, and types the keys. pointer must outlive the driver.
    GameDriver(XClient& x, const GameRun& game, PointerInput& pointer);
    GameDriver(const GameDriver&) = delete;
    GameDriver& operator=(const GameDriver&) = delete;

    pid_t pid() const;
    const Scaling& scale() const { return scale_; }

    // ---- What shows ----

    // The game's mapped window of that title, if there is one now.
    std::optional<WindowInfo> window(std::string_view name);
    Region playFieldShape(); // empty when the play field is not there
    // The ink window's shape while it shows; inkWindowShape() whether it shows or not (empty
    // when there is no ink window).
    std::optional<Region> inkShape();
    Region inkWindowShape();
    // The marker of a seal started at that point (logical pixels); ink at that point.
    bool markerShows(Point start);
    bool inkHas(Point p);
    // The game's popup menus (override-redirect windows) and boxes (message boxes and the
    // about box) that are open now, bottom to top; the first open menu; a message box.
    std::vector<WindowInfo> openMenus();
    std::optional<WindowInfo> menu();
    std::vector<WindowInfo> openBoxes();
    bool messageBoxShown();
    // The play field's sprites read as monsters: the cursor sprite at the pointer and
    // alsoNotMonsters are not monsters.
    FieldReading look(const Region& alsoNotMonsters = {});

    // ---- Pointing and clicking (logical pixels) ----

    // Moves the pointer to p and waits until a click there lands on the play field: the cursor
    // sprite has followed the pointer and nothing of the game's covers it. False when the time
    // is up or keepGoing turns false first.
    bool pointAt(Point p, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                 const std::function<bool()>& keepGoing = {});
    bool clickAt(Point p, unsigned button = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10),
                 const std::function<bool()>& keepGoing = {});

    // ---- The menu and the boxes ----

    // A right click on the cursor sprite at p; the popup menu once it shows, drawn.
    std::optional<WindowInfo> openMenu(Point p);
    // The picture of a mapped window once it is drawn: it holds still and shows more than one
    // colour.
    std::optional<Image> paintedPicture(WindowId window, std::chrono::milliseconds timeout);
    std::optional<WindowInfo> waitForNewMenu(const std::set<WindowId>& known,
                                             std::chrono::milliseconds timeout);
    // Through the popup menu opened at p, with the keyboard: 印の色, then 黒, which stores the
    // colour. True once the menus have closed again.
    bool chooseBlackInk(Point p);
    // 終了 from the popup menu opened at p.
    bool quitThroughMenu(Point p);
    // The picture of the ハイスコア submenu opened from the menu at p; the menus are closed
    // again afterwards.
    std::optional<Image> bestScoreSubmenu(Point p);
    // Escape until no menu is open; true when none is left.
    bool closeMenus(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for a "Kurovane" message box, presses Return on it and waits until it has gone.
    bool dismissBox(std::chrono::milliseconds appearWithin);

    // ---- Places (the server's pixels: for screens of scale 1) ----

    // A centre for a seal of that radius with `clearance` pixels between it and every sprite,
    // away from the score panel and the screen's edges.
    std::optional<Point> freeSpot(int radius, int clearance, std::mt19937& random);
    // The point of a grid farthest from every monster, away from the score panel: where the
    // pointer can rest.
    Point restingSpot();
    // The middle of a monster that has no other within `room` pixels, with room around it for
    // a seal of that radius on the screen (away from the score panel).
    std::optional<Point> loneMonster(int radius, int room, std::mt19937& random);

    // ---- Seals (scale 1) ----

    // The ink colour that a first stroke shows: two clicks, from p 100 pixels to the right.
    // The seal is left unfinished. Nothing when monsters kept wiping the stroke out.
    std::optional<Rgb> inkColourOfAStroke(Point p);
    // The six clicks of a seal around centre.
    SealOutcome drawSeal(Point centre, int radius);
    // The seventh click, once drawSeal has placed the corners; Fired once the star shows.
    SealOutcome fire();
    // Waits until the firing is over: the ink gone and the frame tick drawing the cursor
    // sprite again. Notes whether the catch banner showed on the way.
    bool waitForFiringToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // drawSeal, fire and waitForFiringToEnd.
    SealOutcome drawAndFireSeal(Point centre, int radius);
    bool lastSealCaught() const { return lastCaught_; }
    // Where the catch banner of the last seal drawn shows, centred.
    Point lastBannerCentre() const { return bannerAt_; }

    // Brings a seal in progress back to its start (no corner placed), clicking at `at` when
    // its state is not known.
    bool resetSeal(Point at);
    // Other clicks (not this driver's) may have placed corners: the next seal resets first.
    void forgetSealState() { unknown_ = true; }
    // A new game has started.
    void newGame();

private:
    struct Found {
        pid_t pid = -1;
        WindowId id = 0;
        WindowId frame = 0;
    };
    // The play field's and the ink window's ids, looked up once per game.
    const Found& playField();
    const Found& inkWindow();
    // The window's shape; empty, and the window forgotten, once it is gone.
    Region shapeOf(Found& window);
    bool inkShows();

    XClient& x_;
    const GameRun* process_ = nullptr;
    pid_t pid_ = -1;
    Scaling scale_;
    XTestPointer xtest_{x_};
    PointerInput* pointer_;
    Found field_, ink_;
    std::optional<Point> start_; // where the seal in progress was started
    Point centre_;
    Point bannerAt_;
    bool unknown_ = false;
    bool lastCaught_ = false;
};

} // namespace kv::e2e
