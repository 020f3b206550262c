// Playing the real game from outside for the reliability tests, with the sprites' outlines the
// black-box player knows (player.h): clicks that wait until the play field is under the pointer
// (it only takes clicks where its shape is), seals of any size drawn corner by corner wherever
// they are wanted, the popup menu and the message boxes worked with the keyboard, and the
// process's footprint.
#pragma once

#include "player.h"
#include "player/first_round.h"
#include "xharness.h"

#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv::e2e::reliability {

// ---- The process ----

// A positive count from the environment (KUROVANE_SOAK_SEALS, ...), else fallback.
int envCount(const char* name, int fallback);

struct Footprint {
    long rssKb = 0;
    ClientResources x;
};
// The game's resident memory and the X resources of all its connections.
std::optional<Footprint> footprint(XClient& x, GameProcess& game);
// "WINDOW 12, PIXMAP 30, ..." for reports.
std::string describe(const ClientResources& r);
// Signs of a crash in the game's error output.
bool crashReported(const std::string& stderrText);

// ---- The running game ----

enum class SealOutcome {
    Drawn, // six corners placed, ready to fire
    Fired, // the seventh click fired it
    Wiped, // a monster touched the ink (or a stroke was refused) on the way
    Stuck, // the game did not answer the clicks (a box open, the game gone)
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
template <class Device>
class PointerOf : public PointerInput {
public:
    explicit PointerOf(Device& device) : device_(device) {}
    void move(Point to) override { device_.movePointer(to.x, to.y); }
    void click(unsigned button) override { device_.click(button); }

private:
    Device& device_;
};
using XTestPointer = PointerOf<XClient>;

class GameDriver {
public:
    // Pointer input through XTest on x.
    GameDriver(XClient& x, GameProcess& game) : x_(x), game_(game), pointer_(&xtest_) {}
    // Pointer input through another way in (a compositor's, say); x still reads the windows,
    // the pointer's place and the pixels, and types the keys. pointer must outlive the driver.
    GameDriver(XClient& x, GameProcess& game, PointerInput& pointer)
        : x_(x), game_(game), pointer_(&pointer)
    {
    }
    GameDriver(const GameDriver&) = delete;
    GameDriver& operator=(const GameDriver&) = delete;

    // The game's mapped window of that title, if there is one now.
    std::optional<WindowInfo> window(std::string_view name);
    Region playFieldShape(); // empty when the play field is not there
    // The ink window's shape while it shows.
    std::optional<Region> inkShape();
    // The game's popup menus (override-redirect windows) and boxes (message boxes and the
    // about box) that are open now, bottom to top.
    std::vector<WindowInfo> openMenus();
    std::vector<WindowInfo> openBoxes();

    // Moves the pointer and waits until a click there lands on the play field: the cursor
    // sprite has followed the pointer and nothing of the game's covers it.
    bool pointAt(Point p, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool clickAt(Point p, unsigned button = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // A right click on the cursor sprite at p; the popup menu once it shows.
    std::optional<WindowId> openMenu(Point p);
    std::optional<WindowId> waitForNewMenu(const std::set<WindowId>& known,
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

    // The ink colour that a first stroke shows: two clicks, from p 100 pixels to the right.
    // The seal is left unfinished. Nothing when monsters kept wiping the stroke out.
    std::optional<Rgb> inkColourOfAStroke(Point p);

    // A centre for a seal of that radius with `clearance` pixels between it and every sprite,
    // away from the score panel and the screen's edges.
    std::optional<Point> freeSpot(int radius, int clearance, std::mt19937& random);

    // The middle of a monster that has no other within `room` pixels, with room around it for
    // a seal of that radius on the screen (away from the score panel).
    std::optional<Point> loneMonster(int radius, int room, std::mt19937& random);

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
    Point lastSealCentre() const { return centre_; }

    // Brings a seal in progress back to its start (no corner placed), clicking at `at` when
    // its state is not known.
    bool resetSeal(Point at);
    // Other clicks (not this driver's) may have placed corners: the next seal resets first.
    void forgetSealState() { unknown_ = true; }
    // A new game has started.
    void newGame()
    {
        start_.reset();
        unknown_ = false;
        lastCaught_ = false;
    }

private:
    bool markerShows(Point at);
    bool inkShows();

    XClient& x_;
    GameProcess& game_;
    XTestPointer xtest_{x_};
    PointerInput* pointer_;
    std::optional<Point> start_; // where the seal in progress was started
    Point centre_;
    Point bannerAt_;
    bool unknown_ = false;
    bool lastCaught_ = false;
};

} // namespace kv::e2e::reliability
