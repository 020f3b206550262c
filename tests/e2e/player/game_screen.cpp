#include "player/game_screen.h"

#include <sstream>

namespace kv::e2e {

GameScreen::GameScreen(XvfbOptions options, std::filesystem::path binary, Scaling scale)
    : server(std::move(options)), x(server.display()), game(server.display(), std::move(binary)),
      driver(x, game, scale)
{
}

void GameScreen::startDesktop(WindowManager wm, std::optional<CompositingManager> compositor)
{
    server.startWindowManager(wm);
    if (compositor)
        server.startCompositor(*compositor);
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
