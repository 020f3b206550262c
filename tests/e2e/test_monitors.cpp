// The game on one monitor of two: the play field covers the primary one, and the system cursor
// is hidden only where the game is, so that the pointer can always be seen on the other.
#include "harness/cursor_probe.h"
#include "player/game_screen.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace kv::e2e {
namespace {

constexpr int kMonitorW = 1280;
constexpr int kMonitorH = 1024;

// Two monitors side by side on one screen, the left one primary, as `xrandr --setmonitor` makes
// them. The test's connection stays open meanwhile: a server without clients resets and forgets
// them.
void splitIntoTwoMonitors(XClient& x)
{
    Display* d = x.display();
    for (const auto& [name, left, primary] :
         {std::tuple{"LEFT", 0, true}, std::tuple{"RIGHT", kMonitorW, false}}) {
        XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
        m->name = XInternAtom(d, name, False);
        m->primary = primary;
        m->automatic = False;
        m->x = left;
        m->y = 0;
        m->width = kMonitorW;
        m->height = kMonitorH;
        m->mwidth = 338;
        m->mheight = 270;
        XRRSetMonitor(d, x.root(), m);
        XRRFreeMonitors(m);
    }
    XSync(d, False);
}

TEST(TwoMonitors, TheSystemCursorIsHiddenOverTheGameAndShowsOnTheOtherMonitor)
{
    CursorProbe probe;
    XvfbOptions options(2 * kMonitorW, kMonitorH, 96);
    options.extraArgs = probe.serverArgs();
    GameScreen screen(options);
    XClient& x = screen.x;
    splitIntoTwoMonitors(x);

    ASSERT_TRUE(screen.start()) << screen.failure();
    EXPECT_EQ(screen.field.geometry, (Rect{0, 0, kMonitorW, kMonitorH}))
        << "not the primary monitor";

    auto shown = [&](Point at, bool expected) {
        x.movePointer(at.x, at.y);
        return x.waitFor([&] { return probe.cursorShown(x, at) == expected; }, 5s);
    };
    // Far from the monsters, which start near the middle of the play field.
    const Point onTheGame{200, 900}, onTheOther{kMonitorW + 600, 500};
    ASSERT_TRUE(screen.driver.pointAt(onTheGame)) << "the round does not run";
    EXPECT_TRUE(shown(onTheGame, false)) << "the system cursor shows over the play field";
    EXPECT_TRUE(shown(onTheOther, true)) << "the pointer cannot be seen on the other monitor";
    EXPECT_TRUE(shown(onTheGame, false)) << "the system cursor stayed when the pointer came back";
    EXPECT_TRUE(screen.game.running()) << screen.game.stderrText();
}

} // namespace
} // namespace kv::e2e
