// The screen changes size while the game runs (RandR, as when a monitor is switched or a
// virtual machine's window is resized): the game goes on drawing and taking clicks, with and
// without a window manager, and on the Windows build under Wine.
#include "desktop_cases.h"
#include "desktop_checks.h"
#include "player/game_fixture.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>

namespace kv::e2e {
namespace {

using namespace desktop;

constexpr int kStartW = 1280;
constexpr int kStartH = 800;

int g_lastError = 0;
int rememberError(Display*, XErrorEvent* e)
{
    g_lastError = e->error_code;
    return 0;
}

// Resizes the screen as xrandr does: the output is switched off, the screen takes its new
// size, and the output comes back on with a mode of that size (made when the server has none).
// The screen keeps 96 dots per inch. Xvfb cannot grow past the size it started with.
void resizeScreen(Display* d, int w, int h)
{
    XSync(d, False);
    g_lastError = 0;
    XErrorHandler previous = XSetErrorHandler(rememberError);
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* res = XRRGetScreenResources(d, root);
    ASSERT_TRUE(res && res->ncrtc >= 1 && res->noutput >= 1) << "RandR offers no output";
    const RROutput output = res->outputs[0];
    const RRCrtc crtc = res->crtcs[0];

    RRMode mode = 0;
    for (int i = 0; i < res->nmode; ++i)
        if (res->modes[i].width == static_cast<unsigned>(w) &&
            res->modes[i].height == static_cast<unsigned>(h))
            mode = res->modes[i].id;
    if (!mode) {
        const std::string name = std::to_string(w) + "x" + std::to_string(h) + "_e2e";
        XRRModeInfo info;
        std::memset(&info, 0, sizeof info);
        info.width = static_cast<unsigned>(w);
        info.height = static_cast<unsigned>(h);
        info.hTotal = info.width;
        info.vTotal = info.height;
        info.dotClock = 60ul * info.width * info.height;
        info.name = const_cast<char*>(name.c_str());
        info.nameLength = static_cast<unsigned>(name.size());
        mode = XRRCreateMode(d, root, &info);
    }
    XRROutputInfo* out = XRRGetOutputInfo(d, res, output);
    bool offered = false;
    for (int i = 0; out && i < out->nmode; ++i)
        offered = offered || out->modes[i] == mode;
    if (!offered)
        XRRAddOutputMode(d, output, mode);
    XRRFreeOutputInfo(out);

    XRRCrtcInfo* c = XRRGetCrtcInfo(d, res, crtc);
    const Rotation rotation = c ? c->rotation : RR_Rotate_0;
    XRRFreeCrtcInfo(c);
    XRRSetCrtcConfig(d, res, crtc, CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0);
    XRRSetScreenSize(d, root, w, h, static_cast<int>(w * 25.4 / 96 + 0.5),
                     static_cast<int>(h * 25.4 / 96 + 0.5));
    RROutput outputs[] = {output};
    XRRSetCrtcConfig(d, res, crtc, CurrentTime, 0, 0, mode, rotation, outputs, 1);
    XRRFreeScreenResources(res);
    XSync(d, False);
    XSetErrorHandler(previous);
    ASSERT_EQ(g_lastError, 0) << "the server refused the size " << w << "x" << h;
    XWindowAttributes a;
    XGetWindowAttributes(d, root, &a);
    ASSERT_EQ(a.width, w);
    ASSERT_EQ(a.height, h);
}

// The play field covers the screen from its top left corner and the panel is at 8, 8, in the
// game's pixels times the screen's scale.
void expectGameWindowsAtTheirPlaces(XClient& x, GameRun& game, int scale)
{
    for (const auto& [name, place] :
         {std::pair{kPlayField, Rect{0, 0, kStartW * scale, kStartH * scale}},
          std::pair{kScorePanel, Rect{8 * scale, 8 * scale, 139 * scale, 40 * scale}}})
        EXPECT_TRUE(comesToItsPlace(x, name, game.pid(), place))
            << "after the screen came back; stderr:\n"
            << game.stderrText();
}

const DesktopCase kScreenChangeDesktops[] = {
    kBareAndOpenbox[0],
    kBareAndOpenbox[1],
    {"WindowsUnderWine", WindowManager::Bare, std::nullopt, GameBuild::Windows},
};

class ScreenChange : public GameTest<::testing::TestWithParam<DesktopCase>> {
protected:
    ScreenChange() : GameTest(XvfbOptions(kStartW, kStartH, 96), GetParam().build) {}

    // The game goes on with its frames: the play field's shape keeps changing.
    bool stillDrawing(WindowId window)
    {
        const Region before = x.shapeRegion(window);
        return x.waitFor([&] { return x.shapeRegion(window) != before; }, 10s);
    }
};

TEST_P(ScreenChange, TheGameGoesOnDrawingAndTakingClicks)
{
    startDesktop(GetParam().wm);
    ASSERT_NO_FATAL_FAILURE(startGame());

    // A seal under way when the screen changes: its start point and first stroke are placed.
    const Point from{150, 600}, to{300, 600};
    ASSERT_TRUE(driver.clickAt(from));
    ASSERT_TRUE(x.waitFor([&] { return driver.markerShows(from); }, 10s));
    ASSERT_TRUE(driver.clickAt(to));

    struct Size {
        int w, h;
    };
    auto change = [&](Size s) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        resizeScreen(x.display(), s.w, s.h);
        EXPECT_TRUE(stillDrawing(field.id)) << "the play field stopped changing";
        ASSERT_TRUE(game.running()) << game.exitStatus().value_or(ExitStatus{}) << "\n"
                                    << game.stderrText();
    };
    // Smaller, much smaller (monsters and the pointer now lie off the screen), and back to
    // the size it started with.
    for (const Size s : {Size{1024, 768}, Size{640, 480}, Size{kStartW, kStartH}}) {
        change(s);
        if (HasFatalFailure())
            return;
    }

    // It still takes clicks: a right click on the cursor sprite opens the menu, and Escape
    // closes it again.
    const Point at{900, 650};
    ASSERT_TRUE(driver.clickAt(at, 3)) << "the cursor sprite no longer follows";
    EXPECT_TRUE(x.waitFor([&] { return driver.menu().has_value(); }, 10s));
    x.pressKey(XK_Escape);
    EXPECT_TRUE(x.waitFor([&] { return !driver.menu(); }, 10s));

    // A screen far smaller than the play field, then the full size again. A window manager
    // moves windows to keep some of each on the tiny screen; once the screen is back, the
    // play field covers it again from its top left corner, and the panel is at its place.
    for (const Size s : {Size{64, 48}, Size{kStartW, kStartH}}) {
        change(s);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(game.running()) << game.stderrText();
    expectGameWindowsAtTheirPlaces(x, game, 1);
}

// Under a screen scale the places are the game's pixels times the scale.
TEST(ScaledScreenChange, TheGameWindowsGoBackToTheirPlacesUnderAWindowManager)
{
    constexpr int kScale = 2;
    GameScreen screen(XvfbOptions(kStartW * kScale, kStartH * kScale, 96 * kScale));
    XClient& x = screen.x;
    GameRun& game = screen.game;
    screen.server.startWindowManager();
    game.setEnv("QT_SCALE_FACTOR", std::to_string(kScale));
    ASSERT_TRUE(screen.start()) << screen.failure();
    for (const auto& [w, h] : {std::pair{64, 48}, std::pair{kStartW * kScale, kStartH * kScale}}) {
        resizeScreen(x.display(), w, h);
        if (HasFatalFailure())
            return;
    }
    expectGameWindowsAtTheirPlaces(x, game, kScale);
}

INSTANTIATE_TEST_SUITE_P(, ScreenChange, ::testing::ValuesIn(kScreenChangeDesktops),
                         caseName<DesktopCase>);

} // namespace
} // namespace kv::e2e
