// Redraws that no change of the game's own asks for. What another window covered of the play
// field is painted again once it is gone, whether the game is running (the next frames put the
// play field back on top) or paused under its menu; the cursor sprite is the witness, as it
// does not change while the pointer stays put. And a pointer that a program moves, which makes
// no raw motion, still takes the cursor sprite with it. The Windows build under Wine, whose
// windows Wine paints again from what the program painted, is tried alike.
#include "player/game_fixture.h"
#include "support/named_cases.h"
#include "xharness.h"

#include "toolkit/shape_data.h"
#include "toolkit/shape_regions.h"
#include "toolkit/sprite_pictures.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

namespace kv::e2e {
namespace {

namespace named_cases = kv::test::named_cases;

// The pointer: clear of the score panel, with room for the menu below and to the right.
constexpr Point kPointer{900, 600};
const Rgb kCover{0, 255, 0};

class Redraws : public GameTest<> {
protected:
    explicit Redraws(GameBuild build = GameBuild::Linux)
        : GameTest(XvfbOptions(1280, 800, 96), build), build_(build)
    {
    }

    void SetUp() override
    {
        GameTest::SetUp();
        if (IsSkipped())
            return;
        toolkit::LoadRGNData();
        startGame();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(driver.pointAt(kPointer)) << "the cursor sprite never came under the pointer";
        ASSERT_TRUE(x.waitFor([&] { return spriteMismatch(spriteBox()).empty(); }, 5s))
            << "the cursor sprite was not painted: " << spriteMismatch(spriteBox());
    }

    static Rect spriteBox() { return cursorPictureAt(kPointer); }

    // The first pixel inside `area` and inside the cursor's outline that the screen does not
    // show as the cursor picture has it; empty when they all match.
    std::string spriteMismatch(const Rect& area)
    {
        const Rect box = spriteBox();
        const platform::Picture& picture = toolkit::pPicture(toolkit::kShapeCursor);
        const platform::Region outline = toolkit::CreateRGNFromData(toolkit::kShapeCursor, 0, 0);
        const Image shown = x.grab(x.root(), area);
        for (int y = 0; y < area.h; ++y) {
            for (int col = 0; col < area.w; ++col) {
                const platform::Point inPicture{area.x + col - box.x, area.y + y - box.y};
                if (!outline.contains(inPicture))
                    continue;
                const std::uint32_t want = picture.pixel(inPicture.x, inPicture.y);
                const Rgb expected{std::uint8_t(want >> 16), std::uint8_t(want >> 8),
                                   std::uint8_t(want)};
                if (!(shown.at(col, y) == expected)) {
                    std::ostringstream out;
                    out << "at (" << area.x + col << ", " << area.y + y << ") the screen shows "
                        << shown.at(col, y) << " instead of " << expected;
                    return out.str();
                }
            }
        }
        return {};
    }

    // A window of another program over part of the screen, like a notification: not managed,
    // so nothing but the stacking requests moves it.
    unsigned long coverWith(const Rect& area)
    {
        Display* dpy = x.display();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = kCover.hex();
        const Window w = XCreateWindow(
            dpy, x.root(), area.x, area.y, unsigned(area.w), unsigned(area.h), 0, CopyFromParent,
            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(dpy, w);
        x.sync();
        return w;
    }

    // Another Windows program's topmost window in the game's session, in one colour
    // (tests/e2e/win32/region_window.cpp): Wine keeps the stacking of its own windows, and a
    // window of another X client is no part of it. The X window once it shows.
    std::optional<unsigned long> coverWithAWindowsProgram(const Rect& area)
    {
        const std::optional<WindowsBuild> windows = windowsBuild();
        cover_ = std::make_unique<WineProcess>(
            server.display(), *windows,
            windows->program("tests/e2e/win32/kurovane_e2e_region_window.exe"));
        cover_->joinSessionOf(dynamic_cast<WineProcess&>(game));
        cover_->start({std::to_string(area.x), std::to_string(area.y), std::to_string(area.w),
                       std::to_string(area.h)});
        std::optional<WindowInfo> shown;
        x.waitFor(
            [&] {
                const auto found = x.findWindows([&](const WindowInfo& w) {
                    return w.mapped && w.pid == static_cast<long>(cover_->pid());
                });
                if (!found.empty())
                    shown = found.back();
                return shown.has_value();
            },
            30s);
        if (!shown)
            return std::nullopt;
        return shown->id;
    }

    void coveredWhileRunning();
    void coveredWhilePaused();
    void warpedTo(Point there);

    GameBuild build_;
    std::unique_ptr<WineProcess> cover_;
};

class RedrawsUnderWine : public Redraws {
protected:
    RedrawsUnderWine() : Redraws(GameBuild::Windows) {}
};

TEST_F(Redraws, WhatAWindowCoveredIsPaintedAgainOnceTheRunningGameIsBackOnTop)
{
    coveredWhileRunning();
}

TEST_F(RedrawsUnderWine, WhatAWindowCoveredIsPaintedAgainOnceTheRunningGameIsBackOnTop)
{
    coveredWhileRunning();
}

TEST_F(Redraws, WhatAWindowCoveredIsPaintedAgainWhileTheGameIsPausedUnderItsMenu)
{
    coveredWhilePaused();
}

TEST_F(RedrawsUnderWine, WhatAWindowCoveredIsPaintedAgainWhileTheGameIsPausedUnderItsMenu)
{
    coveredWhilePaused();
}

void Redraws::coveredWhileRunning()
{
    const Rect cover{spriteBox().x - 20, spriteBox().y - 20, 56, 56};
    std::optional<unsigned long> windows;
    if (build_ == GameBuild::Windows) {
        windows = coverWithAWindowsProgram(cover);
        ASSERT_TRUE(windows) << "the other Windows program's window did not show";
    }
    const unsigned long w = windows ? *windows : coverWith(cover);
    // The next frame restacks the play field above it; the cover's pixels stay on the screen
    // wherever the game does not paint its own again.
    ASSERT_TRUE(
        x.waitFor([&] { return x.windowAt(kPointer.x, kPointer.y).client == field.id; }, 5s))
        << "the play field did not come back above the other window";
    EXPECT_TRUE(x.waitFor([&] { return spriteMismatch(spriteBox()).empty(); }, 2s))
        << spriteMismatch(spriteBox());
    if (!windows) {
        XDestroyWindow(x.display(), w);
        x.sync();
    }
}

void Redraws::coveredWhilePaused()
{
    x.click(3);
    x.sync();
    ASSERT_TRUE(x.waitFor([&] { return driver.menu().has_value(); }, 10s))
        << "no popup menu appeared after the right click";
    // The menu opens with its corner at the pointer: the upper left quarter of the sprite
    // stays in sight, and the game draws no frame while the menu is open.
    const Rect quarter{spriteBox().x, spriteBox().y, kCursorHalf, kCursorHalf};
    const unsigned long w = coverWith(quarter);
    ASSERT_TRUE(
        x.waitFor([&] { return x.windowAt(quarter.x + 2, quarter.y + 2).topLevel == w; }, 5s));
    ASSERT_TRUE(x.waitFor([&] { return !spriteMismatch(quarter).empty(); }, 2s))
        << "the other window does not show over the sprite";
    XDestroyWindow(x.display(), w);
    x.sync();
    EXPECT_TRUE(x.waitFor([&] { return spriteMismatch(quarter).empty(); }, 2s))
        << spriteMismatch(quarter);
    x.pressKey(XK_Escape);
    x.sync();
}

// Where the pointer lands decides which of the game's windows hear of the move: the window
// that catches presses where no sprite is, or the score panel. The sprite comes along in a
// few frames, not after the few seconds for which a reading is kept while the input devices
// saw no change.
struct WarpCase {
    const char* name;
    Point there;
};
using named_cases::operator<<;

class Warps : public Redraws, public ::testing::WithParamInterface<WarpCase> {};
class WarpsUnderWine : public RedrawsUnderWine, public ::testing::WithParamInterface<WarpCase> {};

TEST_P(Warps, ThePointerMovedByAProgramTakesTheCursorSpriteAlongAtOnce)
{
    warpedTo(GetParam().there);
}

TEST_P(WarpsUnderWine, ThePointerMovedByAProgramTakesTheCursorSpriteAlongAtOnce)
{
    warpedTo(GetParam().there);
}

void Redraws::warpedTo(Point there)
{
    XWarpPointer(x.display(), 0, x.root(), 0, 0, 0, 0, there.x, there.y);
    x.sync();
    EXPECT_TRUE(x.waitFor([&] { return x.windowAt(there.x, there.y).client == field.id; }, 1s))
        << "the cursor sprite stayed where the pointer was";
}

const WarpCase kWarps[] = {
    {"WhereNoSpriteIs", {300, 500}},
    {"OntoTheScorePanel", {70, 28}},
};

INSTANTIATE_TEST_SUITE_P(, Warps, ::testing::ValuesIn(kWarps), caseName<WarpCase>);
INSTANTIATE_TEST_SUITE_P(, WarpsUnderWine, ::testing::ValuesIn(kWarps), caseName<WarpCase>);

} // namespace
} // namespace kv::e2e
