// The game on the desktops people run: a bare X server, eight window managers, compositing
// managers beside them. It never takes the keyboard from the user's window, its windows stay
// above ordinary windows, off task bars, window lists and the Alt+Tab cycle and on every
// workspace, and its menu, about box and message boxes come up above them with the keyboard.
#include "desktop_cases.h"
#include "desktop_checks.h"
#include "harness/desktop_session.h"
#include "player/game_fixture.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

using kv::e2e::CompositingManager;
using kv::e2e::WindowManager;
const std::vector<DesktopCase> kDesktops = {
    {"NoWindowManager", WindowManager::Bare, std::nullopt},
    {"Openbox", WindowManager::Openbox, std::nullopt},
    {"Fluxbox", WindowManager::Fluxbox, std::nullopt},
    {"IceWM", WindowManager::IceWM, std::nullopt},
    {"Xfwm4", WindowManager::Xfwm4, std::nullopt},
    {"Xfwm4Compositing", WindowManager::Xfwm4Compositing, std::nullopt},
    {"Fvwm", WindowManager::Fvwm, std::nullopt},
    {"Metacity", WindowManager::Metacity, std::nullopt},
    {"MutterX11", WindowManager::Mutter, std::nullopt},
    {"OpenboxWithPicom", WindowManager::Openbox, CompositingManager::Picom},
    {"NoWindowManagerWithXcompmgr", WindowManager::Bare, CompositingManager::Xcompmgr},
};

} // namespace

namespace kv::e2e {
namespace {

using namespace desktop;

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

// Where the tests draw ink: the lower-left corner, far from where the monsters start (within
// 200 pixels of the centre) and from the score panel.
constexpr Point kInkFrom{150, 620};
constexpr Point kInkTo{320, 620};
// A third corner, then a fourth whose stroke misses the first stroke: the seal is refused.
constexpr Point kInkThird{320, 740};
constexpr Point kInkMissing{150, 740};

// A property of 32-bit items (atoms, cardinals); empty when it is missing or of another type.
std::vector<unsigned long> cardinals(Display* d, Window w, Atom property, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (actual == type && format == 32) {
            // Xlib hands 32-bit items over as longs, sign-extended on 64-bit systems.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                out.push_back(values[i] & 0xFFFFFFFFul);
        }
        XFree(data);
    }
    return out;
}

class DesktopWindows : public GameTest<::testing::TestWithParam<DesktopCase>> {
protected:
    DesktopWindows() : GameTest(XvfbOptions(kScreenW, kScreenH, 96)) {}

    std::vector<std::unique_ptr<UserWindow>> userWindows;

    bool managed() const { return GetParam().wm != WindowManager::Bare; }

    void SetUp() override
    {
        startDesktop(GetParam().wm, GetParam().compositor);
        if (!HasFatalFailure() && !startsItsOwnGame())
            startGame();
    }

    // The tests that look at the start-up start the game themselves.
    virtual bool startsItsOwnGame() const { return false; }

    bool mapped(std::string_view name)
    {
        return findGameWindow(x, name, game.pid(), true).has_value();
    }

    // Two clicks draw the seal's first stroke, which shows the ink window. Each click is
    // followed until the game has taken it, as it reads the pointer when it handles the click.
    // A monster that touches the ink wipes it out again, so then it is drawn anew.
    bool showInk()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!driver.clickAt(kInkFrom))
                return false;
            if (!x.waitFor([&] { return driver.markerShows(kInkFrom); }, 5s))
                continue;
            if (!driver.clickAt(kInkTo))
                return false;
            if (x.waitFor([&] { return driver.inkHas(inkProbe(kInkFrom, kInkTo)); }, 5s))
                return true;
        }
        return false;
    }

    // After showInk: a third stroke, then a fourth that misses the first, so the seal is
    // refused and the ink window goes (a monster wiping the ink out does the same).
    bool hideInk()
    {
        if (!mapped(kInkWindow))
            return true;
        if (!driver.clickAt(kInkThird))
            return false;
        x.waitFor([&] { return !mapped(kInkWindow) || driver.inkHas(inkProbe(kInkTo, kInkThird)); },
                  5s);
        if (!mapped(kInkWindow))
            return true;
        if (!driver.clickAt(kInkMissing))
            return false;
        return x.waitFor([&] { return !mapped(kInkWindow); }, 5s);
    }

    // An ordinary application window, mapped and then brought to the front with the keyboard
    // focus, the way a user switches to it.
    Window openOrdinaryWindow()
    {
        userWindows.push_back(std::make_unique<UserWindow>(server, UserWindowKind::OwnClient,
                                                           Rect{200, 150, 800, 500}, "ordinary"));
        const Window w = userWindows.back()->id();
        bringToFront(w);
        return w;
    }

    void bringToFront(Window w)
    {
        activateWindow(x, w);
        EXPECT_TRUE(x.waitFor([&] { return focusedClient(x) == w; }, 10s))
            << "the ordinary window did not get the focus; it is on " << describeFocus(x);
    }

    // Whether every one of the game's windows named is mapped and stacked above window w.
    ::testing::AssertionResult above(Window w, const std::vector<std::string_view>& names)
    {
        const auto stack = x.topLevelWindows();
        const int below = stackIndex(stack, w);
        if (below < 0)
            return ::testing::AssertionFailure()
                   << "window 0x" << std::hex << w << " is not mapped";
        for (std::string_view name : names) {
            const int at = stackIndexByName(stack, name, game.pid());
            if (at < 0 || at < below)
                return ::testing::AssertionFailure()
                       << name << (at < 0 ? " is not mapped" : " is below it")
                       << "; stacking order, bottom to top:\n"
                       << describeStack(stack);
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_P(DesktopWindows, GameWindowsStayAboveAnOrdinaryWindow)
{
    const std::vector<std::string_view> pieces = {kPlayField, kInkWindow, kScorePanel};
    ::testing::AssertionResult result = ::testing::AssertionFailure() << "never checked";
    // A monster may wipe the ink out while the ordinary window comes up; then it is drawn again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(showInk()) << "the first stroke did not show the ink window";
        const Window ordinary = openOrdinaryWindow();
        x.waitFor([&] { return above(ordinary, pieces) || !mapped(kInkWindow); }, 10s);
        // The window manager may raise the window once more as it activates it, and the game
        // goes above it again a frame later: they stay so once that has settled.
        std::this_thread::sleep_for(300ms);
        result = above(ordinary, pieces);
        if (result || mapped(kInkWindow))
            break;
        XDestroyWindow(x.display(), ordinary);
    }
    EXPECT_TRUE(result);

    // The play field and the panel, which do not come and go, stay above it when the ordinary
    // window is brought to the front again, and it keeps the keyboard.
    ASSERT_FALSE(userWindows.empty());
    const Window ordinary = userWindows.back()->id();
    bringToFront(ordinary);
    EXPECT_TRUE(x.waitFor(
        [&] {
            return bool(above(ordinary, {kPlayField, kScorePanel}));
        },
        10s))
        << above(ordinary, {kPlayField, kScorePanel}).message();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(above(ordinary, {kPlayField, kScorePanel}));
    EXPECT_EQ(focusedClient(x), ordinary) << "the focus went to " << describeFocus(x);
}

// Another program (or the window manager, asked by it) moves the play field and the panel
// away: the game puts them back where they belong.
TEST_P(DesktopWindows, GameWindowsMovedAwayGoBackToTheirPlaces)
{
    const auto panel = findGameWindow(x, kScorePanel, game.pid(), true);
    ASSERT_TRUE(panel);
    // The play field covers the screen but for the task bars and panels a window manager keeps
    // there: the height of a maximised window.
    const Rect fieldPlace{0, 0, kScreenW, field.geometry.h};
    ASSERT_GE(field.geometry.h, kScreenH - 60);
    ASSERT_EQ(field.geometry, fieldPlace);
    for (const auto& [name, id, place] :
         {std::tuple{kPlayField, field.id, fieldPlace},
          std::tuple{kScorePanel, panel->id, Rect{8, 8, 139, 40}}}) {
        XMoveWindow(x.display(), id, place.x + 200, place.y + 100);
        XFlush(x.display());
        EXPECT_TRUE(comesToItsPlace(x, name, game.pid(), place));
    }
}

// Off the task bars and pagers (what they read says so), and on every workspace: a workspace
// switch leaves the game in sight and playing.
TEST_P(DesktopWindows, GameWindowsStayOffTheTaskBarAndOnEveryWorkspace)
{
    Display* d = x.display();
    const Atom state = x.atom("_NET_WM_STATE");
    auto check = [&](std::string_view name) {
        SCOPED_TRACE(std::string(name));
        const auto w = findGameWindow(x, name, game.pid(), true);
        ASSERT_TRUE(w) << name << " is not mapped";
        // No window manager keeps them above the others (the game does), but task bars and
        // pagers read these.
        const auto states = cardinals(d, w->id, state, XA_ATOM);
        for (const char* wanted : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_NE(std::find(states.begin(), states.end(), x.atom(wanted)), states.end())
                << name << " lacks " << wanted;
    };
    ASSERT_TRUE(showInk());
    for (std::string_view name : {kPlayField, kInkWindow, kScorePanel})
        check(name);

    // A window manager forgets a window's states when it is unmapped: the ink window, which
    // comes and goes with every seal, must bring them again each time it is shown.
    ASSERT_TRUE(hideInk()) << "the refused seal did not take the ink window away";
    ASSERT_TRUE(showInk());
    check(kInkWindow);

    if (!managed())
        return;
    // On another workspace the ordinary window goes out of sight and the game stays.
    const Window ordinary = openOrdinaryWindow();
    auto switchTo = [&](long number) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = x.root();
        e.xclient.message_type = x.atom("_NET_CURRENT_DESKTOP");
        e.xclient.format = 32;
        e.xclient.data.l[0] = number;
        // A real time: mutter refuses the switch without one.
        e.xclient.data.l[1] = static_cast<long>(serverTime(x));
        XSendEvent(d, x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(d, False);
        return x.waitFor(
            [&] {
                return cardinals(d, x.root(), x.atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL) ==
                       std::vector<unsigned long>{static_cast<unsigned long>(number)};
            },
            10s);
    };
    const auto workspaces = cardinals(d, x.root(), x.atom("_NET_NUMBER_OF_DESKTOPS"), XA_CARDINAL);
    if (workspaces.empty() || workspaces[0] < 2)
        return; // one workspace (GNOME's make more only when one is used)
    ASSERT_TRUE(switchTo(1));
    // mutter hides the windows of other workspaces in its compositor and leaves them mapped.
    if (GetParam().wm != WindowManager::Mutter) {
        ASSERT_TRUE(x.waitFor(
            [&] {
                const auto info = x.windowInfo(ordinary);
                return info && !info->mapped;
            },
            10s))
            << "the ordinary window stayed in sight on the second workspace";
    }
    EXPECT_TRUE(mapped(kPlayField));
    EXPECT_TRUE(mapped(kScorePanel));
    // And the game still plays there: the play field keeps changing shape.
    const Region before = x.shapeRegion(field.id);
    EXPECT_TRUE(x.waitFor([&] { return x.shapeRegion(field.id) != before; }, 10s));
    ASSERT_TRUE(switchTo(0));
}

TEST_P(DesktopWindows, MenuAndAboutBoxComeUpAboveTheGameWithTheKeyboard)
{
    // A right click on the cursor sprite opens the menu. It is made in the middle of the
    // screen, where the about box comes up, so that the cursor sprite, which stays where it
    // was while the game is paused, lies under the box.
    const std::optional<WindowInfo> menu = driver.openMenu({kScreenW / 2, kScreenH / 2});
    ASSERT_TRUE(menu) << "no popup menu after a right click";
    {
        const auto stack = x.topLevelWindows();
        const int at = stackIndex(stack, menu->id);
        EXPECT_GT(at, stackIndexByName(stack, kPlayField, game.pid())) << describeStack(stack);
        EXPECT_GT(at, stackIndexByName(stack, kScorePanel, game.pid())) << describeStack(stack);
    }

    // The menu has the keyboard: down to "バージョン情報" past the two submenus, and Return.
    for (int i = 0; i < 3; ++i)
        x.pressKey(XK_Down);
    x.pressKey(XK_Return);
    std::optional<WindowInfo> about;
    ASSERT_TRUE(x.waitFor(
        [&] { return (about = findGameWindow(x, kAboutBox, game.pid(), true)).has_value(); }, 10s))
        << "the about box did not come up";
    EXPECT_TRUE(showsAboveTheGame(x, about->id, game.pid()));
    EXPECT_TRUE(x.waitFor([&] { return focusedClient(x) == about->id; }, 10s))
        << "the about box does not have the keyboard focus; it is on " << describeFocus(x);

    // Return presses its OK button; the box goes and the game plays on.
    x.pressKey(XK_Return);
    EXPECT_TRUE(x.waitFor([&] { return !findGameWindow(x, kAboutBox, game.pid(), true); }, 10s))
        << "Return did not close the about box";
    const Region before = x.shapeRegion(field.id);
    EXPECT_TRUE(x.waitFor([&] { return x.shapeRegion(field.id) != before; }, 10s))
        << "the play field stands still after the about box closed";
    EXPECT_TRUE(game.running());
}

// None of the game's overlays is an entry of a task bar, a pager or the Alt+Tab cycle: no
// window manager manages them (they are in no client list), and what task bars and compositors
// read says so too. None asks for attention.
TEST_P(DesktopWindows, NoOverlayIsListedAnywhereOrAsksForAttention)
{
    ASSERT_TRUE(showInk());
    const auto catcher =
        x.findWindows([](const WindowInfo& w) { return w.name() == kPressCatcher; });
    ASSERT_EQ(catcher.size(), 1u) << "no window catching the presses";
    std::vector<WindowInfo> overlays = {field, catcher.front()};
    for (std::string_view name : {kInkWindow, kScorePanel}) {
        const auto w = findGameWindow(x, name, game.pid(), true);
        ASSERT_TRUE(w) << name << " is not mapped";
        overlays.push_back(*w);
    }
    const auto listed = clientList(x);
    const auto listedStacking = clientListStacking(x);
    for (const WindowInfo& w : overlays) {
        SCOPED_TRACE(w.name());
        EXPECT_TRUE(w.overrideRedirect) << "a window manager may manage it";
        for (const auto& list : {listed, listedStacking}) {
            if (list) {
                EXPECT_EQ(std::count(list->begin(), list->end(), w.id), 0)
                    << "listed by the window manager";
            }
        }
        if (w.inputOnly)
            continue; // no pixels, no properties that anyone shows
        const auto states = netWmState(x, w.id);
        for (const char* wanted : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_NE(std::find(states.begin(), states.end(), wanted), states.end()) << wanted;
        EXPECT_EQ(std::find(states.begin(), states.end(), "_NET_WM_STATE_DEMANDS_ATTENTION"),
                  states.end());
        EXPECT_EQ(windowTypes(x, w.id),
                  std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NOTIFICATION"});
    }
}

// The game, started while the user works in another window, leaves the keyboard there; and
// the user's window activated later gets it and keeps it.
class TheKeyboard : public DesktopWindows {
protected:
    bool startsItsOwnGame() const override { return true; }
};

TEST_P(TheKeyboard, StaysWithTheUsersWindowWhenTheGameStartsAndAfter)
{
    const Window user = openOrdinaryWindow();
    ASSERT_EQ(focusedClient(x), user);
    startGame();
    if (HasFatalFailure())
        return;
    // Some frames later, the focus has not moved.
    const Region first = x.shapeRegion(field.id);
    ASSERT_TRUE(x.waitFor([&] { return x.shapeRegion(field.id) != first; }, 10s));
    for (int look = 0; look < 10; ++look) {
        EXPECT_EQ(focusedClient(x), user) << "the focus went to " << describeFocus(x);
        std::this_thread::sleep_for(50ms);
    }
    // Another window takes it, and the user's window, activated again, gets it back for good.
    const Window other =
        userWindows
            .emplace_back(std::make_unique<UserWindow>(server, UserWindowKind::OwnClient,
                                                       Rect{600, 300, 300, 200}, "other"))
            ->id();
    bringToFront(other);
    bringToFront(user);
    for (int look = 0; look < 10; ++look) {
        EXPECT_EQ(focusedClient(x), user) << "the focus went to " << describeFocus(x);
        std::this_thread::sleep_for(50ms);
    }
}

INSTANTIATE_TEST_SUITE_P(, DesktopWindows, ::testing::ValuesIn(kDesktops), caseName<DesktopCase>);
INSTANTIATE_TEST_SUITE_P(, TheKeyboard, ::testing::ValuesIn(kDesktops), caseName<DesktopCase>);

// The time-out box, which comes up in the middle of a frame, lies above the play field and the
// panel and has the keyboard, under every desktop. The rounds take two minutes, so every
// desktop plays its round at the same time.
TEST(TimeOutBox, ComesUpAboveTheGameWithTheKeyboardOnEveryDesktop)
{
    struct Run {
        const DesktopCase* desktop;
        std::unique_ptr<GameScreen> screen;
    };
    std::vector<Run> runs;
    for (const DesktopCase& d : kDesktops) {
        Run r{&d, std::make_unique<GameScreen>(XvfbOptions(kScreenW, kScreenH, 96))};
        r.screen->startDesktop(d.wm, d.compositor);
        r.screen->game.start();
        runs.push_back(std::move(r));
    }
    for (Run& r : runs)
        ASSERT_TRUE(waitForGameWindow(r.screen->x, kPlayField, r.screen->game.pid(), 15s))
            << r.desktop->name << ": " << r.screen->game.stderrText();
    auto box = [](Run& r) {
        // By its title: fluxbox and icewm make their frames override-redirect too.
        return r.screen->x.findWindows([&](const WindowInfo& w) {
            return w.mapped && w.pid == static_cast<long>(r.screen->game.pid()) &&
                   w.name() == kMessageBox;
        });
    };
    for (Run& r : runs) {
        SCOPED_TRACE(r.desktop->name);
        XClient& x = r.screen->x;
        std::vector<WindowInfo> found;
        ASSERT_TRUE(x.waitFor([&] { return !(found = box(r)).empty(); }, 150s))
            << "no time-out box";
        EXPECT_TRUE(showsAboveTheGame(x, found.front().id, r.screen->game.pid()));
        EXPECT_TRUE(x.waitFor([&] { return focusedClient(x) == found.front().id; }, 10s))
            << "the box does not have the keyboard; it is on " << describeFocus(x);
        x.pressKey(XK_Return);
        const auto status = r.screen->game.waitForExit(10s);
        EXPECT_TRUE(status && *status == (ExitStatus{true, 0, 0})) << "OK did not end the game";
    }
}

} // namespace
} // namespace kv::e2e
