/*
 * Sets up a game on an X server of its own and starts it. Members are built in the order the
 * header declares them, each using earlier ones: the client and the run need the server's display,
 * the driver needs the client and the run. start() reads the session bus address, so a desktop has
 * to be started before it.
 */
#include "player/game_screen.h"

#include "harness/wine_process.h"

#include <sstream>

namespace kv::e2e {

namespace {

std::unique_ptr<GameRun> runOf(const std::string& display, GameBuild build,
                               std::string& unavailable)
{
    if (auto run = gameRunOf(build, display))
        return run;
    unavailable = windowsBuildMissing();
    return std::make_unique<GameProcess>(display);
}

} // namespace

GameScreen::GameScreen(XvfbOptions options, std::filesystem::path binary, Scaling scale)
    : server(std::move(options)), x(server.display()),
      run_(std::make_unique<GameProcess>(server.display(), std::move(binary))), game(*run_),
      driver(x, game, scale)
{
}

// runOf writes into unavailable_ while run_ is being initialised, so unavailable_ must stay
// declared before run_.
GameScreen::GameScreen(XvfbOptions options, GameBuild build, Scaling scale)
    : server(std::move(options)), x(server.display()),
      run_(runOf(server.display(), build, unavailable_)), game(*run_), driver(x, game, scale)
{
}

void GameScreen::startDesktop(WindowManager wm, std::optional<CompositingManager> compositor)
{
    server.startWindowManager(wm);
    if (compositor)
        server.startCompositor(*compositor);
}

void GameScreen::setScreenDpi(int dpi)
{
    if (auto* wine = dynamic_cast<WineProcess*>(run_.get()))
        wine->setDpi(dpi);
    else
        x.setResources("Xft.dpi:\t" + std::to_string(dpi) + "\n");
}

bool GameScreen::start(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    // A game started in a desktop session finds the session's bus.
    if (!server.busAddress().empty())
        game.setEnv("DBUS_SESSION_BUS_ADDRESS", server.busAddress());
    game.start(args);
    const auto f = waitForGameWindow(x, kPlayField, game.pid(), timeout);
    if (!f)
        return false;
    field = *f;
    // Each wait gets the whole timeout, so start() can take about twice that long. When only the
    // panel is missing, field is already set.
    const auto p = waitForGameWindow(x, kScorePanel, game.pid(), timeout);
    if (!p)
        return false;
    panel = *p;
    return true;
}

std::string GameScreen::failure() const
{
    std::ostringstream s;
    if (const auto status = game.exitStatus())
        s << "the game ended with " << *status << "; ";
    s << "its error output:\n" << game.stderrText();
    return s.str();
}

} // namespace kv::e2e
