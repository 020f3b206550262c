// The seal on a real X server, played from outside: a player that sees only the windows'
// shapes and pixels draws stars around the monsters with XTest, fires them, counts what
// vanishes and clears all three rounds; the game then ends and keeps the score the player
// counted. One seal around a lone monster catches it, and the panel shows the points. And a
// third stroke that breaks the star's crossing rule takes the ink away. The whole game and the
// one seal are played on the Linux build and on the Windows build under Wine.
#include "build_cases.h"
#include "player/first_round.h"
#include "player/game_fixture.h"
#include "player/panel_reading.h"
#include "player/seal_player.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

// The third corner of a seal, and whether its stroke keeps the ink.
struct ThirdStroke {
    const char* name;
    // Relative to the first point; the first stroke runs 200 pixels to the right.
    kv::e2e::Point third;
    bool inkStays;
};

const ThirdStroke kThirdStrokes[] = {
    {"CrossingTheFirstStroke", {100, -40}, true},
    {"StayingBelowTheFirstStroke", {30, 70}, false},
    {"EndingOnTheFirstStroke", {100, 0}, false},
};

} // namespace

namespace kv::e2e {
namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

// The value of key in [section] of an INI text, as written (no trimming beyond the line end).
std::optional<std::string> iniValue(const std::string& text, const std::string& section,
                                    const std::string& key)
{
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
        } else if (current == section && line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

// What the player did, printed when the test fails.
struct JournalOnFailure {
    SealPlayer& player;
    ~JournalOnFailure()
    {
        if (::testing::Test::HasFailure())
            std::cout << "play:\n" << player.journal();
    }
};

class SealPlayerTest : public GameTest<> {
protected:
    SealPlayerTest() : GameTest(XvfbOptions(kScreenW, kScreenH, 96)) {}
};

class WholeGame : public GameTest<::testing::TestWithParam<BuildCase>> {
protected:
    WholeGame() : GameTest(XvfbOptions(kScreenW, kScreenH, 96), GetParam().build) {}
};

TEST_P(WholeGame, ClearsThreeRoundsAndTheGameKeepsTheScoreThePlayerCounted)
{
    // No INI file: the best score read at start-up is 0, so any won game beats it.
    ASSERT_FALSE(game.iniText());
    ASSERT_NO_FATAL_FAILURE(startGame({}, 20s));
    SealPlayer player(x, game.pid(), SealPlayer::Clock::now() + 240s);
    const JournalOnFailure journal{player};
    GameRecord record;
    try {
        record = player.playGame();
    } catch (const PlayerStuck& stuck) {
        FAIL() << stuck.what() << "\nstderr:\n" << game.stderrText();
    }

    const auto status = game.waitForExit(20s);
    ASSERT_TRUE(status) << "the game did not end after the last message box";
    EXPECT_EQ(*status, (ExitStatus{true, 0, 0})) << game.stderrText();

    EXPECT_TRUE(record.faults.empty()) << ::testing::PrintToString(record.faults);
    EXPECT_GT(record.inkPixelsRead, 0) << "no ink pixel could be read in any closed star";
    ASSERT_GT(record.score, 0);
    const auto ini = game.iniText();
    ASSERT_TRUE(ini) << "the won game left no kurovane.ini";
    EXPECT_EQ(iniValue(*ini, "DATA", "HIScore"), std::to_string(record.score)) << "INI:\n" << *ini;

    // One line for whoever watches the runs: how the game went.
    std::ostringstream rounds;
    for (double s : record.roundSeconds)
        rounds << ' ' << std::fixed << std::setprecision(1) << s << 's';
    std::cout << "[ seal player ] score " << record.score << ", " << record.seals.size()
              << " seals fired, " << record.wiped << " wiped by monsters; rounds took"
              << rounds.str() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Builds, WholeGame, ::testing::ValuesIn(kEachBuild), caseName<BuildCase>);

// ---- One seal, and the points on the panel ----

// The most monsters seen over a stretch of frames: monsters that overlap now part soon.
int monstersSeen(GameDriver& driver)
{
    int best = 0;
    for (int frame = 0; frame < 20; ++frame) {
        best = std::max(best, driver.look().monstersAtLeast);
        std::this_thread::sleep_for(40ms);
    }
    return best;
}

class OneSeal : public WholeGame {};

TEST_P(OneSeal, AroundALoneMonsterCatchesItAndThePanelAddsTenTimesTheSquareOfTheCatch)
{
    ASSERT_NO_FATAL_FAILURE(startGame({}, 20s));
    PanelDigits panel;
    ASSERT_TRUE(panel.learn(x, 20s))
        << "the panel did not show 000000 and count the seconds down from 120 to 110";

    // A small star around a monster with no other near it, so that it catches that one alone
    // (the panel's digits are known best for 10 points).
    constexpr int kRadius = 50;
    std::mt19937 random(7);
    int caught = 0;
    for (int attempt = 0; attempt < 20 && caught == 0; ++attempt) {
        const auto monster = driver.loneMonster(kRadius, kRadius + 150, random);
        if (!monster) {
            std::this_thread::sleep_for(200ms);
            continue;
        }
        if (driver.drawAndFireSeal(*monster, kRadius) != SealOutcome::Fired)
            continue;
        // Round 1 has five monsters, and no seal caught one before this one.
        caught = FirstRound::kMonsters - monstersSeen(driver);
        EXPECT_TRUE(panel.scoreShows(x, 10 * caught * caught))
            << caught << " caught, and the panel reads " << panel.lastRead();
        EXPECT_EQ(driver.lastSealCaught(), caught > 0)
            << "the catch banner and the monsters caught disagree";
    }
    EXPECT_GT(caught, 0) << "no seal caught the monster it was drawn around";
    EXPECT_TRUE(game.running()) << game.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Builds, OneSeal, ::testing::ValuesIn(kEachBuild), caseName<BuildCase>);

// ---- The crossing rule of the third stroke ----

class ThirdStrokeTest : public SealPlayerTest, public ::testing::WithParamInterface<ThirdStroke> {};

TEST_P(ThirdStrokeTest, KeepsOrTakesAwayTheInk)
{
    const ThirdStroke& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startGame({}, 20s));
    SealPlayer player(x, game.pid(), SealPlayer::Clock::now() + 120s);
    GameDriver& driver = player.driver();

    // Three strokes in a screen corner, as far from the monsters (which start near the centre)
    // as it gets, so that none of them can touch the ink and wipe it meanwhile.
    const std::vector<Point> origins = {{30, 720}, {1040, 720}, {1040, 110}};
    const Point first{200, 0}, second{100, 60};
    auto corner = [](Point o, Point d) { return Point{o.x + d.x, o.y + d.y}; };
    auto area = [&](Point o) {
        return Rect{o.x - 10, o.y - 50, 230, 140}; // every point of every case, with a margin
    };
    Region marker; // once the seal has begun, its start-point marker is no monster
    auto nearestMonster = [&](const Rect& r) {
        int d = kScreenW;
        for (const MonsterGroup& g : driver.look(marker).groups) {
            const int dx = std::max({r.x - g.box.right(), 0, g.box.x - r.right()});
            const int dy = std::max({r.y - g.box.bottom(), 0, g.box.y - r.bottom()});
            d = std::min(d, std::max(dx, dy));
        }
        return d;
    };
    Point o = origins.front();
    for (const Point& candidate : origins)
        if (nearestMonster(area(candidate)) > nearestMonster(area(o)))
            o = candidate;
    const Point p0 = o, p1 = corner(o, first), p2 = corner(o, second), p3 = corner(o, c.third);

    marker = Region(markerRectAt(p0));
    try {
        player.placePoint(p0);
        ASSERT_TRUE(x.waitFor([&] { return driver.markerShows(p0); }, 10s))
            << "no start-point marker after the first click";
        for (const auto& [from, to] : {std::pair{p0, p1}, std::pair{p1, p2}}) {
            player.placePoint(to);
            const Point probe = inkProbe(from, to);
            ASSERT_TRUE(x.waitFor([&] { return driver.inkHas(probe); }, 10s))
                << "the stroke to " << to << " did not show";
        }
        player.placePoint(p3);
        const Point probe3 = inkProbe(p2, p3);
        if (c.inkStays) {
            EXPECT_TRUE(x.waitFor([&] { return driver.inkHas(probe3); }, 10s))
                << "a third stroke crossing the first did not join the ink";
            EXPECT_TRUE(driver.markerShows(p0))
                << "the seal ended although its third stroke crossed the first";
        } else {
            EXPECT_TRUE(x.waitFor(
                [&] {
                    const auto ink = driver.inkShape();
                    return !ink || ink->empty();
                },
                10s))
                << "the ink still shows after a third stroke that does not cross the first";
            EXPECT_TRUE(x.waitFor([&] { return !driver.markerShows(p0); }, 10s))
                << "the start-point marker stayed: the seal did not end";
            EXPECT_FALSE(driver.inkWindowShape().contains(probe3.x, probe3.y))
                << "the failed stroke was painted";
        }
    } catch (const PlayerStuck& stuck) {
        FAIL() << stuck.what();
    }
    // Had a monster come near the ink, it could have wiped it: the result would prove nothing.
    EXPECT_GT(nearestMonster(area(o)), 0) << "a monster reached the strokes meanwhile";
}

INSTANTIATE_TEST_SUITE_P(Seal, ThirdStrokeTest, ::testing::ValuesIn(kThirdStrokes),
                         caseName<ThirdStroke>);

} // namespace
} // namespace kv::e2e
