// Where the presses go. While a round runs, every press on the play field's screen is the
// game's, however quickly it follows a jump of the pointer; when no round runs they reach the
// windows below as always. The ink never takes a press itself, and presses made while a seal
// fires are dropped, also those that wait in the queue through the firing's pauses; on the
// Windows build under Wine too, where a press reaches the game only on its sprites.
#include "player/game_driver.h"
#include "player/game_fixture.h"
#include "player/star_planner.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <optional>
#include <random>
#include <string>
#include <thread>

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

// Taps after a jump of the pointer, each so long after it.
struct TapCase {
    const char* name;
    int pauseMs;
};

const TapCase kTaps[] = {{"0ms", 0}, {"5ms", 5}, {"10ms", 10}};

// A press while a seal fires.
struct FiringPress {
    const char* name;
    unsigned button;
    bool duringBanner; // else during the shrinking star
};

const FiringPress kFiringPresses[] = {
    {"LeftWhileTheStarShrinks", 1, false},
    {"RightWhileTheStarShrinks", 3, false},
    {"LeftOnTheBanner", 1, true},
    {"RightOnTheBanner", 3, true},
};

} // namespace

namespace kv::e2e {
namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

class Presses : public GameTest<> {
protected:
    Presses() : GameTest(XvfbOptions(kScreenW, kScreenH, 96)) {}

    // A window of another program under the game, covering the screen, that counts the
    // presses it gets.
    Window below = 0;

    void SetUp() override
    {
        Display* d = x.display();
        below = XCreateSimpleWindow(d, x.root(), 0, 0, kScreenW, kScreenH, 0, 0, 0x204060);
        XSelectInput(d, below, ButtonPressMask);
        XMapWindow(d, below);
        XSync(d, False);
        startGame();
        if (HasFatalFailure())
            return;
        // The round runs once the cursor sprite follows the pointer.
        ASSERT_TRUE(driver.pointAt({1000, 700}));
    }

    int pressesBelow()
    {
        int n = 0;
        XEvent event;
        x.sync();
        while (XCheckTypedWindowEvent(x.display(), below, ButtonPress, &event))
            ++n;
        return n;
    }
};

// ---- While a round runs ----

class TapsAfterAJump : public Presses, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapsAfterAJump, NeverReachAnotherProgramsWindow)
{
    const auto pause = std::chrono::milliseconds(GetParam().pauseMs);
    std::mt19937 random(GetParam().pauseMs + 1);
    std::uniform_int_distribution<int> across(200, kScreenW - 40), down(80, kScreenH - 40);
    for (int i = 0; i < 20; ++i) {
        // Jumps far enough that the cursor sprite cannot be there yet.
        const Point to{across(random), down(random)};
        x.movePointer(to.x, to.y);
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        x.click(1);
        x.sync();
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pressesBelow(), 0) << "presses made while the round ran reached the window below";
    EXPECT_TRUE(game.running()) << game.stderrText();
}

INSTANTIATE_TEST_SUITE_P(, TapsAfterAJump, ::testing::ValuesIn(kTaps), caseName<TapCase>);

TEST_F(Presses, APressBesideTheSpritesStartsTheSeal)
{
    // Far from every sprite, with the game held so that the cursor sprite cannot follow.
    const Point outside{100, 700};
    ASSERT_FALSE(x.shapeRegion(field.id).contains(outside.x, outside.y));
    game.kill(SIGSTOP);
    x.movePointer(outside.x, outside.y);
    x.click(1);
    x.sync();
    game.kill(SIGCONT);
    EXPECT_TRUE(x.waitFor([&] { return driver.markerShows(outside); }, 5s))
        << "the press did not place the seal's start point";
    EXPECT_EQ(pressesBelow(), 0);
}

// ---- When no round runs ----

TEST_F(Presses, WhileTheAboutBoxIsOpenClicksReachTheWindowsBelow)
{
    ASSERT_TRUE(driver.openMenu({900, 650}));
    for (int i = 0; i < 3; ++i)
        x.pressKey(XK_Down);
    x.pressKey(XK_Return);
    std::optional<WindowInfo> about;
    ASSERT_TRUE(x.waitFor(
        [&] { return (about = findGameWindow(x, kAboutBox, game.pid(), true)).has_value(); }, 10s));
    pressesBelow();

    const Point outside{100, 700};
    ASSERT_FALSE(about->geometry.contains(outside.x, outside.y));
    x.movePointer(outside.x, outside.y);
    x.click(1);
    EXPECT_TRUE(x.waitFor([&] { return pressesBelow() > 0; }, 5s))
        << "with the game paused the click did not reach the window below";

    x.pressKey(XK_Return);
    EXPECT_TRUE(x.waitFor([&] { return !findGameWindow(x, kAboutBox, game.pid(), true); }, 10s));
}

// ---- The ink ----

TEST_F(Presses, APressOnFreshInkDrawsTheNextStroke)
{
    // Two strokes, then a third corner on the first stroke's ink, on the other side of it from
    // the second corner, so that the third stroke crosses the first one and is accepted. Far
    // from where the monsters start.
    const Point p0{120, 660}, p1{340, 660}, p2{240, 540}, p3{220, 661};
    bool drawn = false, lost = false;
    for (int attempt = 0; attempt < 4 && !drawn && !lost; ++attempt) {
        // A monster may wipe the ink out on the way; then the seal is begun afresh.
        driver.forgetSealState();
        ASSERT_TRUE(driver.resetSeal({1000, 700}));
        ASSERT_TRUE(driver.clickAt(p0));
        if (!x.waitFor([&] { return driver.markerShows(p0); }, 3s))
            continue;
        ASSERT_TRUE(driver.clickAt(p1));
        if (!x.waitFor([&] { return driver.inkHas(inkProbe(p0, p1)); }, 3s))
            continue;
        ASSERT_TRUE(driver.clickAt(p2));
        if (!x.waitFor([&] { return driver.inkHas(inkProbe(p1, p2)); }, 3s))
            continue;
        // The moment right after a stroke: the ink lies above the play field until the next
        // frame. The game is held in it (and the ink put on top, should a frame have come).
        game.kill(SIGSTOP);
        const auto ink = findGameWindow(x, kInkWindow, game.pid(), true);
        if (!ink || !driver.inkHas(p3)) {
            game.kill(SIGCONT);
            continue;
        }
        XRaiseWindow(x.display(), ink->id);
        x.movePointer(p3.x, p3.y);
        x.click(1);
        x.sync();
        game.kill(SIGCONT);
        drawn = x.waitFor([&] { return driver.inkHas(inkProbe(p2, p3)); }, 3s);
        // Still the two strokes, and no third: the press went nowhere.
        lost = !drawn && driver.inkHas(inkProbe(p1, p2));
    }
    EXPECT_TRUE(drawn) << "the press on the ink did not draw the next stroke";
    EXPECT_EQ(pressesBelow(), 0);
}

// ---- While a seal fires ----

// A seal drawn around a lone monster and fired: its centre, or nothing when a monster wiped it
// out or it caught nothing, and the caller draws another. The monsters start close together and
// drift apart; none alone within 30 s fails the test.
std::optional<Point> fireAroundALoneMonster(XClient& x, GameDriver& driver, std::mt19937& random,
                                            int radius)
{
    std::optional<Point> centre;
    [&] {
        ASSERT_TRUE(x.waitFor(
            [&] { return (centre = driver.loneMonster(radius, radius + 50, random)).has_value(); },
            30s))
            << "no monster to catch";
    }();
    if (!centre || driver.drawSeal(*centre, radius) != SealOutcome::Drawn ||
        driver.fire() != SealOutcome::Fired)
        return std::nullopt;
    return centre;
}

// After a press made while a seal fired: nothing comes of it (no new seal begun, no menu
// opened), and the next press, at `next` after the firing, is taken.
void expectNothingCameOfThePressAndTheNextIsTaken(XClient& x, GameDriver& driver, Point next)
{
    const bool reacted = x.waitFor(
        [&] {
            return findMarker(driver.playFieldShape()).has_value() || driver.menu().has_value();
        },
        1500ms);
    EXPECT_FALSE(reacted) << "a press made while the seal fired was handled afterwards";
    if (driver.menu())
        x.pressKey(XK_Escape);

    ASSERT_TRUE(driver.clickAt(next));
    EXPECT_TRUE(x.waitFor([&] { return findMarker(driver.playFieldShape()).has_value(); }, 3s))
        << "a press after the firing was not taken";
}

class PressesWhileASealFires : public Presses, public ::testing::WithParamInterface<FiringPress> {};

TEST_P(PressesWhileASealFires, AreDroppedAndTheGameGoesOnAsBefore)
{
    const FiringPress& c = GetParam();
    std::mt19937 random(7);
    // Wide enough that the monster stays inside while the corners are clicked on a busy
    // machine; a seal that catches nothing, or that a monster wipes out, is drawn again.
    constexpr int kRadius = 70;
    bool pressed = false;
    Point at{};
    for (int attempt = 0; attempt < 12 && !pressed; ++attempt) {
        const std::optional<Point> centre = fireAroundALoneMonster(x, driver, random, kRadius);
        if (HasFatalFailure())
            return;
        if (!centre)
            continue;
        const Region banner(bannerRectAt(driver.lastBannerCentre()));
        if (c.duringBanner &&
            !x.waitFor([&] { return driver.playFieldShape().contains(banner); }, 3s)) {
            driver.waitForFiringToEnd();
            continue; // nothing caught: no banner
        }
        // Away from the seal, where a press that survived would start a new one.
        at = {centre->x < kScreenW / 2 ? centre->x + 300 : centre->x - 300, centre->y};
        x.movePointer(at.x, at.y);
        x.click(c.button);
        x.sync();
        pressed = true;
        ASSERT_TRUE(driver.waitForFiringToEnd()) << "the firing did not end";
    }
    ASSERT_TRUE(pressed) << "no seal could be fired";
    expectNothingCameOfThePressAndTheNextIsTaken(x, driver, at);
}

INSTANTIATE_TEST_SUITE_P(, PressesWhileASealFires, ::testing::ValuesIn(kFiringPresses),
                         caseName<FiringPress>);

// On Windows a press reaches the play field only where its region is, as the design has it:
// the press is made on a sprite the firing shows, a monster that the star left while it
// shrinks (the frame tick, which would move it, is stopped), or the banner.
class PressesWhileASealFiresUnderWine : public GameTest<::testing::TestWithParam<FiringPress>> {
protected:
    PressesWhileASealFiresUnderWine()
        : GameTest(XvfbOptions(kScreenW, kScreenH, 96), GameBuild::Windows)
    {
    }
};

TEST_P(PressesWhileASealFiresUnderWine, AreDroppedAndTheGameGoesOnAsBefore)
{
    const FiringPress& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startGame());
    std::mt19937 random(7);
    constexpr int kRadius = 70;
    bool pressed = false;
    for (int attempt = 0; attempt < 12 && !pressed; ++attempt) {
        if (!fireAroundALoneMonster(x, driver, random, kRadius)) {
            if (HasFatalFailure())
                return;
            continue;
        }
        std::optional<Point> on;
        if (c.duringBanner) {
            const Point middle = driver.lastBannerCentre();
            if (x.waitFor(
                    [&] { return driver.playFieldShape().contains(Region(bannerRectAt(middle))); },
                    3s))
                on = middle;
        } else {
            // The survivors stand still until the firing is over.
            const FieldReading left = readField(driver.playFieldShape(), Region());
            for (const MonsterGroup& g : left.groups)
                if (g.single && !on)
                    on = Point{g.box.x + g.box.w / 2, g.box.y + g.box.h / 2};
        }
        // The press must reach the game, or it proves nothing.
        if (!on || x.windowAt(on->x, on->y).topLevel != field.frame) {
            driver.waitForFiringToEnd();
            continue;
        }
        x.movePointer(on->x, on->y);
        x.click(c.button);
        x.sync();
        pressed = true;
        ASSERT_TRUE(driver.waitForFiringToEnd()) << "the firing did not end";
    }
    ASSERT_TRUE(pressed) << "no seal could be fired with a sprite to press on";
    expectNothingCameOfThePressAndTheNextIsTaken(x, driver, Point{1000, 700});
    EXPECT_TRUE(game.running()) << game.stderrText();
}

INSTANTIATE_TEST_SUITE_P(, PressesWhileASealFiresUnderWine, ::testing::ValuesIn(kFiringPresses),
                         caseName<FiringPress>);

} // namespace
} // namespace kv::e2e
