// The game on a private Xvfb of its own: the server, the test's X client, the game's run (the
// Linux binary, or the Windows program under Wine) and its driver, and the play field and the
// score panel once the game has come up; the server optionally runs a window manager and a
// compositing manager. The one set-up of the tests that run the game on a server of its own
// (player/game_fixture.h makes a GoogleTest fixture of it).
#pragma once

#include "player/game_driver.h"
#include "xharness.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::e2e {

class GameScreen {
public:
    // A 1280 x 800 screen at 96 dots per inch unless asked otherwise; the game that the build
    // made unless another binary is given; a driver in logical pixels of that scale.
    explicit GameScreen(XvfbOptions options = XvfbOptions(1280, 800, 96),
                        std::filesystem::path binary = defaultGameBinary(), Scaling scale = {});
    // The game of that build. Without a configured Windows build there is nothing to run it
    // from: unavailable() says so, and game is the Linux binary, never started.
    GameScreen(XvfbOptions options, GameBuild build, Scaling scale = {});

    // Why the game asked for cannot run here; empty when it can.
    const std::string& unavailable() const { return unavailable_; }

    // Starts that window manager (Bare: none) and that compositing manager beside it, and
    // returns once they run (see XvfbServer); throws when they do not.
    void startDesktop(WindowManager wm, std::optional<CompositingManager> compositor = {});
    // The screen's dots per inch for the next start, as each build reads them: the Linux build
    // from Xft.dpi (an X resource, which the test's client keeps on the server), the Windows
    // build from Wine's LogPixels in the run's own prefix.
    void setScreenDpi(int dpi);
    // Starts the game and waits until its play field and its score panel are mapped; false
    // when they do not come in time (failure() says what became of the game).
    bool start(const std::vector<std::string>& args = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // The game's exit status, if it has ended, and its error output: for failure messages.
    std::string failure() const;

    XvfbServer server;
    XClient x;

private:
    std::string unavailable_;
    std::unique_ptr<GameRun> run_;

public:
    GameRun& game;
    GameDriver driver;
    WindowInfo field; // found by start()
    WindowInfo panel;
};

} // namespace kv::e2e
