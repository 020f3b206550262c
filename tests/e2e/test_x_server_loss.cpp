// The X server going away in the middle of a game: the program ends on its own, at once and
// without spinning, whatever it was doing (playing, a menu or a box open in a nested event
// loop, a seal firing in its wait loop).
#include "player/footprint.h"
#include "player/game_driver.h"
#include "player/game_fixture.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros clash with its names.
#include <X11/keysym.h>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

// What the game is doing when the server goes.
enum class Moment { Playing, MenuOpen, AboutBoxOpen, SealFiring };

struct LossCase {
    const char* name;
    Moment moment;
};

const LossCase kMoments[] = {
    {"WhilePlaying", Moment::Playing},
    {"WithThePopupMenuOpen", Moment::MenuOpen},
    {"WithTheAboutBoxOpen", Moment::AboutBoxOpen},
    {"WhileASealFires", Moment::SealFiring},
};

} // namespace

namespace kv::e2e::reliability {
namespace {

class XServerLoss : public GameTest<::testing::TestWithParam<LossCase>> {
protected:
    XServerLoss() : GameTest(XvfbOptions(1024, 768, 96)) {}
};

TEST_P(XServerLoss, TheGameEndsAtOnceWithoutSpinning)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    const Point spot{850, 650};
    switch (GetParam().moment) {
    case Moment::Playing:
        ASSERT_TRUE(driver.pointAt(spot)) << "the frame tick does not draw the cursor sprite";
        break;
    case Moment::MenuOpen:
        ASSERT_TRUE(driver.openMenu(spot));
        break;
    case Moment::AboutBoxOpen: {
        ASSERT_TRUE(driver.openMenu(spot));
        // Past the two submenus to バージョン情報.
        for (int i = 0; i < 3; ++i)
            x.pressKey(XK_Down);
        x.pressKey(XK_Return);
        ASSERT_TRUE(x.waitFor([&] { return !driver.openBoxes().empty(); }, 10s))
            << "the about box did not open";
        break;
    }
    case Moment::SealFiring: {
        std::mt19937 random(7);
        bool firing = false;
        for (int attempt = 0; attempt < 10 && !firing; ++attempt) {
            const auto centre = driver.freeSpot(40, 100, random);
            ASSERT_TRUE(centre) << "no room for a seal";
            if (driver.drawSeal(*centre, 40) == SealOutcome::Drawn)
                firing = driver.fire() == SealOutcome::Fired;
        }
        ASSERT_TRUE(firing) << "no seal could be fired";
        break;
    }
    }
    ASSERT_TRUE(game.running());
    const long long ticksBefore = game.cpuTicks().value_or(0);
    const auto killed = std::chrono::steady_clock::now();
    server.kill(SIGKILL);

    long long ticksAfter = ticksBefore;
    const bool ended = waitFor(
        [&] {
            if (const auto t = game.cpuTicks())
                ticksAfter = *t;
            return !game.running();
        },
        10s, 2ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - killed);
    const long long ticks = ticksAfter - ticksBefore;
    std::cout << "[ figures ] " << GetParam().name << ": ended " << (ended ? "" : "NOT ")
              << "after " << took.count() << " ms, " << ticks << " CPU ticks (of "
              << ::sysconf(_SC_CLK_TCK) << " a second) after the kill\n";
    RecordProperty("exit_ms", static_cast<int>(took.count()));
    RecordProperty("cpu_ticks", static_cast<int>(ticks));

    ASSERT_TRUE(ended) << "the game was still running 10 s after its X server died";
    const ExitStatus status = *game.exitStatus();
    // Ending with an error code is right: it lost its display. A signal would be a crash.
    EXPECT_TRUE(status.exited) << status << "\n" << game.stderrText();
    EXPECT_FALSE(crashReported(game.stderrText())) << game.stderrText();
    // A process that polls a dead connection burns a whole CPU until it is stopped; this one
    // only runs its way out (a tenth of a second of CPU is far more than that takes).
    EXPECT_LE(ticks, ::sysconf(_SC_CLK_TCK) / 10);
}

INSTANTIATE_TEST_SUITE_P(, XServerLoss, ::testing::ValuesIn(kMoments), caseName<LossCase>);

} // namespace
} // namespace kv::e2e::reliability
