// The GoogleTest fixture of the tests that run the game: GameScreen's pieces as the test's
// members (server, x, game, driver, field, panel), the game started with a fatal failure when
// it does not come up, and its error output shown whenever the test fails. Base is the
// fixture's GoogleTest base, ::testing::TestWithParam<Row> for a table of cases. A test of a
// build that is not there (the Windows build not configured) is skipped in SetUp: a fixture
// with a SetUp of its own calls this one first and returns when the test is skipped.
#pragma once

#include "player/game_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace kv::e2e {

template <class Base = ::testing::Test> class GameTest : public Base, public GameScreen {
protected:
    explicit GameTest(XvfbOptions options = XvfbOptions(1280, 800, 96),
                      std::filesystem::path binary = defaultGameBinary(), Scaling scale = {})
        : GameScreen(std::move(options), std::move(binary), scale)
    {
    }
    GameTest(XvfbOptions options, GameBuild build, Scaling scale = {})
        : GameScreen(std::move(options), build, scale)
    {
    }

    void SetUp() override
    {
        if (!unavailable().empty())
            GTEST_SKIP() << unavailable();
    }

    // Starts the game; a fatal failure when its play field and score panel do not come up.
    void startGame(const std::vector<std::string>& args = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        ASSERT_TRUE(start(args, timeout)) << "the game did not come up; " << failure();
    }

    void TearDown() override
    {
        if (this->HasFailure())
            std::cerr << "game error output:\n" << game.stderrText() << "\n";
    }
};

} // namespace kv::e2e
