// A soak: 2,000 seals drawn and fired (KUROVANE_SOAK_SEALS), most of them on empty ground, over
// as many whole games as it takes; each game ends with its time-out box. Within each game,
// from its first minute to its end, the resident memory grows by less than 1 MB and the X
// resources of the game's connections (windows, pixmaps, graphics contexts, every type the
// X-Resource extension counts) stay the same. The seals are shared out over a few shards that
// run side by side, each on its own X server.
#include "player/footprint.h"
#include "player/game_fixture.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros clash with its names.
#include <X11/keysym.h>

#include <chrono>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The rows of the table, beside the printer of support/named_cases.h that names them.
namespace {

// The shards the seals are shared out over, each on a server of its own.
struct ShardCase {
    const char* name;
    int index;
};

constexpr ShardCase kShardRows[] = {
    {"Shard1Of4", 0},
    {"Shard2Of4", 1},
    {"Shard3Of4", 2},
    {"Shard4Of4", 3},
};

} // namespace

namespace kv::e2e::reliability {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShards = static_cast<int>(std::size(kShardRows));
constexpr int kSealRadius = 40;
// Now and then a large seal is drawn around a monster on its own, to catch it; a few in a
// game, so that the round is never cleared: its boxes would open in the middle of the
// readings, and the first box a process opens loads a few megabytes of fonts and styles.
constexpr int kCatchRadius = 110;
constexpr int kCatchRoom = kCatchRadius + 80;
constexpr int kCatchEvery = 20;
constexpr int kCatchesPerGame = 2;
// Between the seal and any monster: they move some 4 pixels a frame, so this keeps most seals
// clear of them until they are fired.
constexpr int kClearance = 110;

struct GameFigures {
    int fired = 0;
    int caught = 0;
    double seconds = 0;
    std::optional<Footprint> atMinute; // after the first minute
    std::optional<Footprint> atEnd;    // shortly before the time-out
    std::optional<ExitStatus> status;
    bool boxBetweenReadings = false; // a round was cleared after all
};

class Soak : public GameTest<::testing::TestWithParam<ShardCase>> {
protected:
    Soak() : GameTest(XvfbOptions(1024, 768, 96)) {}

    // The footprint once the game has been left alone for a moment (no seal on the way, the
    // pointer still), read until two readings agree, so that a resource that lives for one
    // frame is not taken for a lasting one.
    std::optional<Footprint> quietFootprint()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::optional<Footprint> previous;
        for (int reading = 0; reading < 10; ++reading) {
            if (!driver.openBoxes().empty())
                return std::nullopt;
            auto now = footprint(x, game);
            if (!now)
                return std::nullopt;
            if (previous && previous->x.byType == now->x.byType &&
                previous->x.pixmapBytes == now->x.pixmapBytes)
                return now;
            previous = std::move(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return previous;
    }
};

TEST_P(Soak, SealsOverWholeGamesLeakNeitherMemoryNorXResources)
{
    const int shard = GetParam().index;
    const int total = envCount("KUROVANE_SOAK_SEALS", 2000);
    const int target = total / kShards + (shard < total % kShards ? 1 : 0);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const auto began = Clock::now();

    int fired = 0, attempts = 0, wiped = 0, stuck = 0, caught = 0;
    std::vector<GameFigures> games;
    while (fired < target) {
        ASSERT_LT(games.size(), 100u) << "far more games than the seals need";
        game.start();
        driver.newGame();
        ASSERT_TRUE(waitForGameWindow(x, kPlayField, game.pid(), std::chrono::seconds(30)))
            << "no play field; stderr:\n"
            << game.stderrText();
        GameFigures g;
        int tries = 0;
        const auto start = Clock::now();
        for (;;) {
            if (!driver.openBoxes().empty()) {
                // The time-out box (or, after a lucky seal, a round's boxes): Return answers.
                g.boxBetweenReadings = g.boxBetweenReadings || (g.atMinute && !g.atEnd);
                x.pressKey(XK_Return);
                waitFor([&] { return !game.running() || driver.openBoxes().empty(); },
                        std::chrono::seconds(5));
                continue;
            }
            if (!game.running())
                break;
            const auto elapsed = Clock::now() - start;
            if (!g.atMinute && elapsed >= std::chrono::seconds(60))
                g.atMinute = quietFootprint();
            // The last reading comes some seconds before the time-out box (after 120 s of
            // game time), while nothing but the game's own windows is up.
            if (g.atMinute && !g.atEnd && elapsed >= std::chrono::seconds(108))
                g.atEnd = quietFootprint();
            if (fired >= target) {
                if (g.atMinute && !g.atEnd)
                    g.atEnd = quietFootprint();
                driver.quitThroughMenu({900, 700});
                game.waitForExit(std::chrono::seconds(10));
                break;
            }
            if (g.atEnd) {
                // Past the last reading: the game is left to run out.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            // The first catch of a game comes in its first minute, so that what a catch needs
            // only once (its banner's picture sent to the server) is there before the first
            // reading; after that one seal in kCatchEvery is a catch, up to kCatchesPerGame.
            const bool catching =
                (g.caught == 0 && elapsed < std::chrono::seconds(50) && tries % 3 == 0) ||
                (g.caught > 0 && g.caught < kCatchesPerGame && tries % kCatchEvery == 0);
            ++tries;
            const auto monster =
                catching ? driver.loneMonster(kCatchRadius, kCatchRoom, random) : std::nullopt;
            const auto spot = monster ? monster : driver.freeSpot(kSealRadius, kClearance, random);
            if (!spot) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            ++attempts;
            switch (driver.drawAndFireSeal(*spot, monster ? kCatchRadius : kSealRadius)) {
            case SealOutcome::Fired:
                ++fired;
                ++g.fired;
                g.caught += driver.lastSealCaught();
                caught += driver.lastSealCaught();
                break;
            case SealOutcome::Wiped:
                ++wiped;
                break;
            case SealOutcome::Stuck:
            case SealOutcome::Drawn:
                ++stuck;
                break;
            }
        }
        g.status = game.waitForExit(std::chrono::seconds(10));
        g.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_TRUE(g.status) << "the game did not end";
        EXPECT_EQ(*g.status, (ExitStatus{true, 0, 0})) << game.stderrText();
        EXPECT_FALSE(crashReported(game.stderrText())) << game.stderrText();
        games.push_back(std::move(g));
    }

    std::ostringstream report;
    report << "[ figures ] shard " << shard + 1 << " of " << kShards << ": " << fired
           << " seals fired of " << attempts << " drawn, " << caught << " of them catching ("
           << wiped << " wiped by monsters, " << stuck << " not taken), " << games.size()
           << " games, " << std::chrono::duration<double>(Clock::now() - began).count()
           << " s, seed " << seed << "\n";
    for (std::size_t i = 0; i < games.size(); ++i) {
        const GameFigures& g = games[i];
        report << "  game " << i + 1 << ": " << g.fired << " fired, " << g.caught << " caught, "
               << g.seconds << " s";
        if (g.atMinute && g.atEnd)
            report << "; RSS " << g.atMinute->rssKb << " -> " << g.atEnd->rssKb << " kB ("
                   << g.atEnd->rssKb - g.atMinute->rssKb
                   << "); X at 60 s: " << describe(g.atMinute->x)
                   << "; at the end: " << describe(g.atEnd->x);
        if (g.boxBetweenReadings)
            report << " (a round was cleared between the readings)";
        report << "\n";
    }
    std::cout << report.str();

    int measured = 0;
    for (std::size_t i = 0; i < games.size(); ++i) {
        const GameFigures& g = games[i];
        if (!g.atMinute || !g.atEnd)
            continue; // the last game, ended early when the seals were done
        ++measured;
        SCOPED_TRACE("game " + std::to_string(i + 1));
        // A round's boxes, if seals caught all its monsters after all, are not what is measured.
        if (!g.boxBetweenReadings) {
            EXPECT_LT(g.atEnd->rssKb - g.atMinute->rssKb, 1024) << "resident memory grew";
        }
        EXPECT_EQ(g.atEnd->x.byType, g.atMinute->x.byType)
            << "X resources at 60 s: " << describe(g.atMinute->x)
            << "\nat the end: " << describe(g.atEnd->x);
        EXPECT_EQ(g.atEnd->x.pixmapBytes, g.atMinute->x.pixmapBytes);
    }
    EXPECT_GT(measured, 0) << "no game lasted long enough to be measured";
    // Most seals are fired, and most of those catch nothing.
    EXPECT_GT(fired, attempts / 2);
    EXPECT_LT(caught, fired / 2);
}

INSTANTIATE_TEST_SUITE_P(, Soak, ::testing::ValuesIn(kShardRows), caseName<ShardCase>);

} // namespace
} // namespace kv::e2e::reliability
