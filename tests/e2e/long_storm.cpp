// An input storm: ten minutes (KUROVANE_STORM_SECONDS) of random XTest input against the real
// game: pointer moves, left, right and middle clicks, Return and Escape. The game never
// crashes; it only ends the legitimate ways (its time-out box answered, 終了 chosen by a stray
// Return), and then the next game takes the storm. Now and then the storm stops, closes every
// menu and box, and both timers must be running again: the frame tick moves the monsters and
// the countdown changes the panel's seconds. And now and then a seal is drawn and fired while
// clicks rain on the play field: it fires once, its star only shrinking until it is gone.
#include "player/footprint.h"
#include "player/game_fixture.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros clash with its names.
#include <X11/keysym.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kv::e2e::reliability {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class InputStorm : public GameTest<> {
protected:
    static constexpr int kW = 1024;
    static constexpr int kH = 768;
    InputStorm() : GameTest(XvfbOptions(kW, kH, 96)) {}

    std::mt19937 random{std::random_device{}()};

    int games = 0;
    std::map<std::string, int> events;
    int timerChecks = 0, bursts = 0, burstClicks = 0, firingsTraced = 0;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    Point anywhere() { return {pick(0, kW - 1), pick(0, kH - 1)}; }

    void startNextGame()
    {
        game.start();
        driver.newGame();
        ++games;
        ASSERT_TRUE(waitForGameWindow(x, kPlayField, game.pid(), 30s)) << "no play field; stderr:\n"
                                                                       << game.stderrText();
    }

    // A game that has ended must have ended well; the storm goes on with a new one.
    void keepAGameRunning()
    {
        if (game.running())
            return;
        const auto status = game.waitForExit(10s);
        ASSERT_TRUE(status);
        ASSERT_EQ(*status, (ExitStatus{true, 0, 0})) << "game " << games << " crashed; stderr:\n"
                                                     << game.stderrText();
        ASSERT_FALSE(crashReported(game.stderrText())) << game.stderrText();
        startNextGame();
    }

    // Escape closes the menus, Return the boxes (and may end the game: the time-out box),
    // until nothing of the game is open but its own windows.
    void settle()
    {
        const auto deadline = Clock::now() + 60s;
        int quiet = 0;
        while (quiet < 3) {
            ASSERT_LT(Clock::now(), deadline) << "menus or boxes would not close";
            keepAGameRunning();
            if (HasFatalFailure())
                return;
            if (!driver.openMenus().empty()) {
                x.pressKey(XK_Escape);
                quiet = 0;
            } else if (!driver.openBoxes().empty()) {
                x.pressKey(XK_Return);
                quiet = 0;
            } else {
                ++quiet;
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    // A monster may stand still for up to 450 ticks (13.5 s), and once the storm's seals have
    // caught all but one or two of a round's monsters, every one left may be standing: with one
    // left, a fifth of all five-second looks see nothing move. So the play field is watched for
    // longer than the longest stand-still, with room for a slow machine's ticks.
    static constexpr auto kMovementWatch = 30s;

    // With nothing open, both timers run: the play field changes shape (the frame tick) and
    // the panel's seconds change (the countdown). A box that comes up meanwhile (the time
    // ran out) stops them rightly; then it is closed and they are looked at again.
    void checkTimers()
    {
        for (int attempt = 0;; ++attempt) {
            settle();
            if (HasFatalFailure())
                return;
            // The pointer away from the panel; the cursor sprite has moved by then.
            x.movePointer(kW - 40, kH - 40);
            std::this_thread::sleep_for(200ms);
            const Region before = driver.playFieldShape();
            bool interrupted = false;
            auto stopped = [&] {
                interrupted =
                    !game.running() || !driver.openBoxes().empty() || !driver.openMenus().empty();
                return interrupted;
            };
            bool moved = false;
            waitFor(
                [&] {
                    if (stopped())
                        return true;
                    moved = driver.playFieldShape() != before;
                    return moved;
                },
                kMovementWatch);
            if (!interrupted) {
                ASSERT_TRUE(moved) << "the frame tick does not run with no menu or box open";
                // A menu or box may open while the seconds are watched, too.
                const std::optional<bool> counting = secondsChange(stopped);
                if (!interrupted && counting) {
                    ASSERT_TRUE(*counting) << "the countdown does not run with no menu or box open";
                    ++timerChecks;
                    return;
                }
            }
            ASSERT_LT(attempt, 5) << "something keeps stopping the timers or hiding the seconds";
        }
    }

    // Whether the panel's seconds change while nothing of the game covers them; nothing when
    // they could not be seen twice: a monster may pause over them for longer than the look
    // lasts, and a stroke may stay over them.
    std::optional<bool> secondsChange(const std::function<bool()>& stopped)
    {
        const auto panel = driver.window(kScorePanel);
        if (!panel)
            return false;
        const Rect onScreen = kPanelSeconds.translated(panel->geometry.x, panel->geometry.y);
        auto read = [&]() -> std::optional<Image> {
            // A sprite or a stroke of ink over the seconds hides them (the ink is a full-screen
            // window, so its shape is in screen coordinates).
            const std::optional<Region> ink = driver.inkShape();
            if (driver.playFieldShape().intersects(Region(onScreen)) ||
                (ink && ink->intersects(Region(onScreen))))
                return std::nullopt;
            try {
                return x.grab(panel->id, kPanelSeconds);
            } catch (const XError&) {
                return std::nullopt;
            }
        };
        std::optional<Image> first;
        waitFor([&] { return (first = read()).has_value() || stopped(); }, 5s);
        if (!first)
            return std::nullopt;
        bool seenAgain = false;
        const bool changed = waitFor(
            [&] {
                if (stopped())
                    return true;
                const auto now = read();
                seenAgain = seenAgain || now.has_value();
                return now && now->pixels != first->pixels;
            },
            5s);
        if (!changed && !seenAgain)
            return std::nullopt;
        return changed;
    }

    // A seal fired while clicks of every button rain on the play field's sprites: the clicks
    // are ignored, and the ink shows the firing once: the star only shrinks until it is gone.
    void fireUnderClicks()
    {
        settle();
        if (HasFatalFailure())
            return;
        // The storm's clicks may have placed corners of their own; and so may the clicks of
        // this firing.
        driver.forgetSealState();
        struct Forget {
            GameDriver& d;
            ~Forget() { d.forgetSealState(); }
        } forget{driver};
        const auto centre = driver.freeSpot(40, 110, random);
        if (!centre || driver.drawSeal(*centre, 40) != SealOutcome::Drawn)
            return;
        const auto ink = driver.window(kInkWindow);
        const Point start = sealClicks(*centre, 40).front();
        if (!ink || !driver.pointAt(start, 2s))
            return;
        ++bursts;
        x.click(1);
        std::vector<long long> areas; // the ink's area each time it changed
        bool sawStar = false, over = false;
        auto lastClick = Clock::now() - 1s;
        const auto deadline = Clock::now() + 5s;
        std::optional<Clock::time_point> settledAt;
        while (Clock::now() < deadline && (!settledAt || Clock::now() < *settledAt + 500ms)) {
            Region shape;
            try {
                shape = x.shapeRegion(ink->id); // mapped or not
            } catch (const XError&) {
                break;
            }
            if (areas.empty() || areas.back() != shape.area())
                areas.push_back(shape.area());
            sawStar = sawStar || shape.contains(centre->x, centre->y);
            const bool inkShows = x.viewable(ink->id).value_or(false);
            const Region field = driver.playFieldShape();
            if (!over && sawStar && !inkShows && field.contains(cursorShapeAt(x.pointer()))) {
                over = true;
                settledAt = Clock::now();
            }
            // While it fires (the ink up, the cursor sprite not drawn), a click on a monster,
            // at most one every 25 ms, so that no more than one can arrive after the end.
            if (!over && inkShows && !field.empty() &&
                !field.contains(cursorShapeAt(x.pointer())) && Clock::now() - lastClick >= 25ms) {
                const auto rects = field.rects();
                const Rect r = rects[static_cast<std::size_t>(pick(0, int(rects.size()) - 1))];
                x.movePointer(r.x + r.w / 2, r.y + r.h / 2);
                x.click(static_cast<unsigned>(pick(1, 3)));
                lastClick = Clock::now();
                ++burstClicks;
            }
            std::this_thread::sleep_for(2ms);
        }
        if (!sawStar)
            return; // a monster wiped the ink just before: nothing was fired
        ++firingsTraced;
        // From the largest star on, the area only falls (within a few pixels of rounding),
        // and once the ink has been emptied it stays empty.
        std::size_t top = 0;
        for (std::size_t i = 0; i < areas.size(); ++i)
            if (areas[i] > areas[top])
                top = i;
        const long long slack = areas[top] / 20 + 4;
        std::ostringstream seen;
        for (long long a : areas)
            seen << " " << a;
        bool emptied = false;
        for (std::size_t i = top + 1; i < areas.size(); ++i) {
            if (emptied && areas[i] > 0) {
                ADD_FAILURE() << "the ink came back after the firing ended; areas:" << seen.str();
                break;
            }
            if (areas[i] > areas[i - 1] + slack) {
                ADD_FAILURE() << "the star grew again while it fired; areas:" << seen.str();
                break;
            }
            emptied = emptied || areas[i] == 0;
        }
    }

    // Half of the clicks wait until the cursor sprite is under the pointer, so that they reach
    // the play field; the other half go wherever the pointer is.
    void clickSomewhere(unsigned button, const char* name)
    {
        if (pick(0, 1))
            driver.pointAt(anywhere(), 300ms);
        x.click(button);
        ++events[name];
    }

    void randomEvent()
    {
        const int r = pick(0, 99);
        if (r < 35) {
            const Point p = anywhere();
            x.movePointer(p.x, p.y);
            ++events["move"];
        } else if (r < 55) {
            clickSomewhere(1, "left click");
        } else if (r < 63) {
            clickSomewhere(3, "right click");
        } else if (r < 70) {
            clickSomewhere(2, "middle click");
        } else if (r < 82) {
            x.pressKey(XK_Return);
            ++events["Return"];
        } else if (r < 94) {
            x.pressKey(XK_Escape);
            ++events["Escape"];
        } else {
            // A quick run of clicks on one spot.
            for (int i = pick(3, 8); i > 0; --i)
                x.click(1);
            ++events["click run"];
        }
    }
};

TEST_F(InputStorm, NoCrashNoDoubleFiringAndTheTimersRunAgainOnceNothingIsOpen)
{
    const int seconds = envCount("KUROVANE_STORM_SECONDS", 600);
    const auto began = Clock::now();
    const auto end = began + std::chrono::seconds(seconds);
    startNextGame();
    auto nextCheck = began + 20s;
    auto nextBurst = began + 7s;
    while (Clock::now() < end) {
        keepAGameRunning();
        if (HasFatalFailure())
            return;
        if (Clock::now() >= nextCheck) {
            checkTimers();
            nextCheck = Clock::now() + 20s;
        } else if (Clock::now() >= nextBurst) {
            fireUnderClicks();
            nextBurst = Clock::now() + std::chrono::seconds(pick(4, 12));
        } else {
            randomEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 30)));
        }
        if (HasFatalFailure())
            return;
    }
    checkTimers();
    keepAGameRunning();

    std::ostringstream report;
    report << "[ figures ] storm of " << std::chrono::duration<double>(Clock::now() - began).count()
           << " s over " << games << " games:";
    for (const auto& [kind, n] : events)
        report << " " << n << " " << kind << ",";
    report << " " << timerChecks << " timer checks passed, " << bursts << " seals fired under "
           << burstClicks << " clicks (" << firingsTraced << " firings traced)\n";
    std::cout << report.str();
    EXPECT_GT(timerChecks, 0);
    EXPECT_GT(firingsTraced, 0) << "no seal was fired under clicks";
}

} // namespace
} // namespace kv::e2e::reliability
