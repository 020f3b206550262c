// The right-click menu of the play field on a real X server, driven with the real keyboard:
// it opens over the game and pauses it, chooses the ink colour and keeps it in the profile
// file, opens the about box above the full-screen windows, and ends the program. Every case
// runs on a bare server and again under a window manager, which decides stacking and focus
// differently, and with the Windows program under Wine, whose menus and boxes are the system's.
#include "desktop_cases.h"
#include "desktop_checks.h"
#include "harness/shape_recorder.h"
#include "player/game_fixture.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kv::e2e {
namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

// The seconds left, as the score panel shows them.
constexpr Rect kSecondsLabel = kPanelSeconds.translated(kScorePanelArea.x, kScorePanelArea.y);

// The right click: away from the panel and from the seals, and where the menu fits below and
// to the right of the pointer, so that it opens with its corner at the pointer and with no
// item under it.
constexpr Point kMenuSpot{900, 600};

// The about box's client area, 3945 x 1125 twips.
constexpr int kAboutWidth = 263;
constexpr int kAboutHeight = 75;

const DesktopCase kMenuDesktops[] = {
    kBareAndOpenbox[0],
    kBareAndOpenbox[1],
    {"WindowsUnderWine", WindowManager::Bare, std::nullopt, GameBuild::Windows},
};

class Menu : public GameTest<::testing::TestWithParam<DesktopCase>> {
protected:
    Menu() : GameTest(XvfbOptions(kScreenW, kScreenH, 96), GetParam().build) {}

    void SetUp() override
    {
        GameTest::SetUp();
        if (IsSkipped())
            return;
        startDesktop(GetParam().wm);
        startGame();
    }

    bool underWine() const { return GetParam().build == GameBuild::Windows; }

    // The about box's client area on the screen. Wine, with no window manager, draws the
    // frame of the system's itself, inside the X window: a border alike on the sides and at
    // the bottom, and the caption above.
    Rect aboutClientArea(const WindowInfo& box) const
    {
        if (!underWine())
            return box.geometry;
        const Rect& g = box.geometry;
        const int border = (g.w - kAboutWidth) / 2;
        return {g.x + border, g.bottom() - border - kAboutHeight, kAboutWidth, kAboutHeight};
    }

    // The recorder watches from before the game starts, so it sees every shape of its windows.
    ShapeRecorder recorder{server.display()};

    // The cursor sprite follows the pointer, so a click lands on the play field once the
    // sprite has caught up with it: only then does the server route it there.
    void clickOnSprite(Point p, unsigned button)
    {
        ASSERT_TRUE(driver.clickAt(p, button))
            << "the cursor sprite never came under the pointer at " << p;
    }

    // The game's popup menus.
    std::vector<WindowInfo> popups() { return driver.openMenus(); }

    WindowInfo openMenu()
    {
        EXPECT_TRUE(popups().empty());
        const auto menu = driver.openMenu(kMenuSpot);
        EXPECT_TRUE(menu) << "no popup menu appeared after the right click";
        return menu.value_or(WindowInfo{});
    }

    void closeMenu()
    {
        x.pressKey(XK_Escape);
        EXPECT_TRUE(x.waitFor([&] { return popups().empty(); }, 10s));
    }

    // Walks the open menu with the keyboard: Down to the index-th command (separators are
    // skipped), then Return.
    void chooseWithKeys(int index)
    {
        for (int i = 0; i <= index; ++i)
            x.pressKey(XK_Down);
        x.pressKey(XK_Return);
        x.sync();
    }

    // "印の色" is the first command; Right opens it with its first colour selected.
    void chooseInkWithKeys(int colour)
    {
        x.pressKey(XK_Down);
        x.pressKey(XK_Right);
        ASSERT_TRUE(x.waitFor([&] { return popups().size() == 2; }, 10s))
            << "the ink colour submenu did not open";
        for (int i = 0; i < colour; ++i)
            x.pressKey(XK_Down);
        x.pressKey(XK_Return);
        ASSERT_TRUE(x.waitFor([&] { return popups().empty(); }, 10s))
            << "the menu stayed open after a colour was chosen";
    }

    Image seconds() { return x.grab(x.root(), kSecondsLabel); }

    // The number of distinct shapes the play field has taken so far. Whatever happened before
    // the call is taken in first: the server has sent every earlier change by now.
    std::size_t fieldFrames()
    {
        recorder.pump(300ms);
        return recorder.frames(std::string(kPlayField)).size();
    }

    // Nothing of the game moves for a while: neither the play field's shape nor the seconds.
    void expectFrozen(const char* what)
    {
        SCOPED_TRACE(what);
        const std::size_t frames = fieldFrames();
        const Region shape = x.shapeRegion(field.id);
        const Image before = seconds();
        recorder.pump(1500ms);
        EXPECT_EQ(recorder.frames(std::string(kPlayField)).size(), frames)
            << "the play field changed shape while the game should be paused";
        EXPECT_EQ(x.shapeRegion(field.id), shape);
        EXPECT_EQ(seconds().pixels, before.pixels) << "the seconds counted down during the pause";
    }

    // The game is running: the play field changes shape and the seconds count down again.
    void expectRunning(const char* what)
    {
        SCOPED_TRACE(what);
        const std::size_t frames = fieldFrames();
        const Image before = seconds();
        bool moved = false;
        for (int i = 0; i < 100 && !moved; ++i) {
            recorder.pump(100ms);
            moved = recorder.frames(std::string(kPlayField)).size() > frames;
        }
        EXPECT_TRUE(moved) << "the play field does not move";
        EXPECT_TRUE(x.waitFor([&] { return seconds().pixels != before.pixels; }, 10s))
            << "the seconds do not count down";
    }

    // Where a window is in the stacking order of the root's children, bottom first. By its
    // client window: a window manager may frame it only after it was first seen.
    int stackIndex(WindowId client) { return desktop::stackIndex(x.topLevelWindows(), client); }

    std::vector<unsigned long> atomsOf(WindowId window, const char* property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> atoms;
        if (XGetWindowProperty(x.display(), window, x.atom(property), 0, 64, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (type == XA_ATOM && format == 32) {
                const auto* values = reinterpret_cast<const unsigned long*>(data);
                atoms.assign(values, values + count);
            }
            XFree(data);
        }
        return atoms;
    }

    void requestClose(WindowId window)
    {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = x.atom("WM_PROTOCOLS");
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(x.display(), window, False, NoEventMask, &close);
        x.sync();
    }

    // The game reads the pointer when it handles a click, not where the click was made, so
    // every click of a seal waits for its effect before the pointer moves on.

    // The first point of a seal: the start-point marker shows below and right of it.
    void startSeal(Point p)
    {
        clickOnSprite(p, 1);
        ASSERT_TRUE(x.waitFor([&] { return driver.markerShows(p); }, 10s))
            << "no start-point marker at " << p;
    }

    // A point whose stroke is accepted: the ink grows by the stroke's band.
    void strokeTo(Point from, Point to)
    {
        clickOnSprite(to, 1);
        ASSERT_TRUE(x.waitFor([&] { return driver.inkHas(inkProbe(from, to)); }, 10s))
            << "no ink for the stroke from " << from << " to " << to;
    }

    bool inkShows(Point p, Rgb colour)
    {
        return x.waitFor([&] { return x.pixel(p.x, p.y) == colour; }, 10s);
    }
};

TEST_P(Menu, RightClickOnTheCursorOpensTheMenuAboveTheGameAndPausesIt)
{
    expectRunning("before the menu");
    const WindowInfo menu = openMenu();
    ASSERT_NE(menu.id, 0u);
    EXPECT_EQ(menu.geometry.x, kMenuSpot.x) << "the menu is not at the pointer";
    EXPECT_EQ(menu.geometry.y, kMenuSpot.y) << "the menu is not at the pointer";
    EXPECT_GT(stackIndex(menu.id), stackIndex(field.id));
    const Point middle{menu.geometry.x + menu.geometry.w / 2,
                       menu.geometry.y + menu.geometry.h / 2};
    EXPECT_EQ(x.windowAt(middle.x, middle.y).client, menu.id)
        << "the menu does not take the pointer over the play field";

    expectFrozen("while the menu is open");

    // Closing it without a choice gives the game back.
    closeMenu();
    expectRunning("after the menu closed");
    EXPECT_TRUE(game.running());
}

TEST_P(Menu, TheSystemCursorIsHiddenOverThePlayFieldAndShowsWhileTheMenuIsOpen)
{
    // Resting on the cursor sprite, the pointer is over the play field, whose cursor is blank.
    ASSERT_TRUE(driver.pointAt(kMenuSpot)) << "the cursor sprite never came under the pointer";
    EXPECT_TRUE(x.waitFor([&] { return !x.cursorShows(); }, 10s))
        << "the system cursor shows over the play field";

    // The menu opens with its corner under the pointer, and the cursor with it.
    openMenu();
    EXPECT_TRUE(x.waitFor([&] { return x.cursorShows(); }, 10s))
        << "the system cursor stays hidden while the menu is open";

    closeMenu();
    EXPECT_TRUE(x.waitFor([&] { return !x.cursorShows(); }, 10s))
        << "the system cursor shows over the play field after the menu closed";
}

TEST_P(Menu, VermilionChosenWithTheKeyboardIsStoredAndInksTheSealAtOnce)
{
    EXPECT_FALSE(game.iniText()) << "the game wrote its profile file before anything was chosen";

    // The seals lie below row 700: on this screen the first round's monsters keep within rows
    // 100 to 650 for minutes after the start, so none touches the ink and wipes it.

    // A seal in progress, in the black ink of a game without a profile file.
    const Point p0{100, 720}, p1{300, 720}, p2{200, 770};
    const Point onFirstStroke{200, 721};
    startSeal(p0);
    strokeTo(p0, p1);
    EXPECT_TRUE(inkShows(onFirstStroke, kBlackInk)) << x.pixel(onFirstStroke.x, onFirstStroke.y);
    const auto ink = findGameWindow(x, kInkWindow, game.pid(), true);
    ASSERT_TRUE(ink);
    const Region strokes = x.shapeRegion(ink->id);

    openMenu();
    chooseInkWithKeys(1);

    // The menu closes before the chosen command runs, so the file may come a moment later.
    const std::regex vermilion(R"((^|\n)\[DATA\]\r?\n([^[\n][^\n]*\n)*COLOR=1\r?(\n|$))");
    std::optional<std::string> text;
    EXPECT_TRUE(x.waitFor(
        [&] { return (text = game.iniText()) && std::regex_search(*text, vermilion); }, 10s))
        << "the profile file does not hold COLOR=1 in [DATA]: " << text.value_or("(no file)");
    // The ink already drawn takes the new colour, and the seal is left as it was.
    EXPECT_TRUE(inkShows(onFirstStroke, kVermilionInk))
        << x.pixel(onFirstStroke.x, onFirstStroke.y);
    EXPECT_EQ(x.shapeRegion(ink->id), strokes);

    // The seal goes on from where it was: the third point is accepted whatever it is, and a
    // fourth whose stroke crosses nothing abandons the seal and hides the ink.
    strokeTo(p1, p2);
    clickOnSprite({150, 785}, 1);
    ASSERT_TRUE(x.waitFor([&] { return !findGameWindow(x, kInkWindow, game.pid(), true); }, 10s))
        << "the failed stroke did not abandon the seal";

    // The next seal is drawn in vermilion, each stroke as it is added, and without the old ink.
    const Point q0{500, 730}, q1{700, 730}, q2{600, 780};
    const Point onNextSeal{600, 731};
    const Point onSecondStroke = inkProbe(q1, q2);
    startSeal(q0);
    strokeTo(q0, q1);
    strokeTo(q1, q2);
    EXPECT_TRUE(inkShows(onNextSeal, kVermilionInk)) << x.pixel(onNextSeal.x, onNextSeal.y);
    EXPECT_TRUE(inkShows(onSecondStroke, kVermilionInk))
        << x.pixel(onSecondStroke.x, onSecondStroke.y);
    EXPECT_FALSE(x.shapeRegion(ink->id).contains(onFirstStroke.x, onFirstStroke.y))
        << "the abandoned seal's ink came back with the next one";
}

TEST_P(Menu, AboutBoxShowsCentredAboveThePausedGameAndReturnOrItsCloseBoxClosesIt)
{
    openMenu();
    chooseWithKeys(2);
    const auto box = waitForGameWindow(x, kAboutBox, game.pid(), 10s);
    ASSERT_TRUE(box) << "the about box did not open";
    EXPECT_TRUE(popups().empty());

    // Its client area of 3945 x 1125 twips, centred on the screen.
    const Rect client = aboutClientArea(*box);
    EXPECT_EQ(client.w, kAboutWidth) << box->geometry;
    EXPECT_EQ(client.h, kAboutHeight) << box->geometry;
    EXPECT_LE(std::abs(2 * client.x + client.w - kScreenW), 1) << box->geometry;
    EXPECT_LE(std::abs(2 * client.y + client.h - kScreenH), 1) << box->geometry;
    EXPECT_TRUE(desktop::showsAboveTheGame(x, box->id, game.pid()));
    const Point middle{box->geometry.x + box->geometry.w / 2,
                       box->geometry.y + box->geometry.h / 2};
    EXPECT_EQ(x.windowAt(middle.x, middle.y).client, box->id)
        << "the about box is not the top window at its centre";
    // A window manager's task bar reads this; Wine's unmanaged windows ask a window manager for
    // nothing.
    if (!underWine()) {
        const auto states = atomsOf(box->id, "_NET_WM_STATE");
        EXPECT_NE(std::find(states.begin(), states.end(), x.atom("_NET_WM_STATE_SKIP_TASKBAR")),
                  states.end())
            << "the about box asks to be in the task bar";
    }

    expectFrozen("while the about box is open");

    // Escape does nothing; Return presses OK.
    x.pressKey(XK_Escape);
    x.sync();
    recorder.pump(500ms);
    EXPECT_TRUE(findGameWindow(x, kAboutBox, game.pid(), true)) << "Escape closed the about box";
    x.pressKey(XK_Return);
    EXPECT_TRUE(x.waitFor([&] { return !findGameWindow(x, kAboutBox, game.pid(), true); }, 10s))
        << "Return did not close the about box";
    expectRunning("after Return closed the about box");

    // Every opening makes the box anew, and the window manager's close request, which its
    // close box and Alt+F4 send, closes it too.
    openMenu();
    chooseWithKeys(2);
    const auto again = waitForGameWindow(x, kAboutBox, game.pid(), 10s);
    ASSERT_TRUE(again) << "the about box did not open a second time";
    requestClose(again->id);
    EXPECT_TRUE(x.waitFor([&] { return !findGameWindow(x, kAboutBox, game.pid(), true); }, 10s))
        << "the close request did not close the about box";
    expectRunning("after the close box closed the about box");
    EXPECT_TRUE(game.running());
}

TEST_P(Menu, ExitEndsTheProgram)
{
    openMenu();
    chooseWithKeys(3);
    const auto status = game.waitForExit(15s);
    ASSERT_TRUE(status) << "the program did not end after 終了";
    EXPECT_EQ(*status, (ExitStatus{true, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Desktops, Menu, ::testing::ValuesIn(kMenuDesktops), caseName<DesktopCase>);

} // namespace
} // namespace kv::e2e
