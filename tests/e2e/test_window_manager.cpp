// The game on a bare X server and under an EWMH window manager (openbox): its windows stay
// above ordinary windows, off the task bar and on every workspace, and its menu and about box
// come up above them with the keyboard.
#include "desktop_checks.h"
#include "desktop_session.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kv::e2e {
namespace {

using namespace desktop;

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;
constexpr const char* kAboutBox = "バージョン情報";

// Where the tests draw ink: the lower-left corner, far from where the monsters start (within
// 200 pixels of the centre) and from the score panel.
constexpr Point kInkFrom{150, 620};
constexpr Point kInkTo{320, 620};
// A third corner, then a fourth whose stroke misses the first stroke: the seal is refused.
constexpr Point kInkThird{320, 740};
constexpr Point kInkMissing{150, 740};

enum class Manager { Bare, Openbox };

std::string managerName(const ::testing::TestParamInfo<Manager>& info)
{
    return info.param == Manager::Bare ? "NoWindowManager" : "Openbox";
}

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

class DesktopWindows : public ::testing::TestWithParam<Manager> {
protected:
    XvfbServer server{XvfbOptions(kScreenW, kScreenH, 96)};
    XClient x{server.display()};
    GameProcess game{server.display()};
    WindowInfo field;

    bool managed() const { return GetParam() == Manager::Openbox; }

    void SetUp() override
    {
        if (managed())
            server.startWindowManager();
        game.start();
        const auto f = waitForGameWindow(x, kPlayField, game.pid(), 15s);
        ASSERT_TRUE(f) << "no play field; stderr:\n" << game.stderrText();
        ASSERT_TRUE(waitForGameWindow(x, kScorePanel, game.pid(), 15s)) << game.stderrText();
        field = *f;
    }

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
            if (!clickPlayField(x, field, kInkFrom))
                return false;
            if (!x.waitFor(
                    [&] { return x.shapeRegion(field.id).contains(Region(startMarker(kInkFrom))); },
                    5s))
                continue;
            if (!clickPlayField(x, field, kInkTo))
                return false;
            if (x.waitFor([&] { return inkHas(strokeProbe(kInkFrom, kInkTo)); }, 5s))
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
        if (!clickPlayField(x, field, kInkThird))
            return false;
        x.waitFor([&] { return !mapped(kInkWindow) || inkHas(strokeProbe(kInkTo, kInkThird)); },
                  5s);
        if (!mapped(kInkWindow))
            return true;
        if (!clickPlayField(x, field, kInkMissing))
            return false;
        return x.waitFor([&] { return !mapped(kInkWindow); }, 5s);
    }

    bool inkHas(Point p)
    {
        const auto ink = findGameWindow(x, kInkWindow, game.pid(), true);
        return ink && x.shapeRegion(ink->id).contains(p.x, p.y);
    }

    // An ordinary application window, mapped and then brought to the front with the keyboard
    // focus, the way a user switches to it.
    Window openOrdinaryWindow()
    {
        Display* d = x.display();
        const Window w = XCreateSimpleWindow(d, x.root(), 200, 150, 800, 500, 0, 0, 0xffffff);
        XStoreName(d, w, "ordinary");
        XClassHint hint{const_cast<char*>("ordinary"), const_cast<char*>("Ordinary")};
        XSetClassHint(d, w, &hint);
        XMapWindow(d, w);
        XSync(d, False);
        const bool up = x.waitFor(
            [&] {
                const auto info = x.windowInfo(w);
                return info && info->mapped && (!managed() || info->frame != w);
            },
            10s);
        EXPECT_TRUE(up) << "the ordinary window was not mapped";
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
        result = above(ordinary, pieces);
        if (result || mapped(kInkWindow))
            break;
        XDestroyWindow(x.display(), ordinary);
    }
    EXPECT_TRUE(result);

    // The play field and the panel, which do not come and go, stay above it when the ordinary
    // window is brought to the front again.
    const auto ordinary = x.findWindows([](const WindowInfo& w) { return w.name() == "ordinary"; });
    ASSERT_FALSE(ordinary.empty());
    bringToFront(ordinary.back().id);
    EXPECT_TRUE(x.waitFor(
        [&] {
            return bool(above(ordinary.back().id, {kPlayField, kScorePanel}));
        },
        10s))
        << above(ordinary.back().id, {kPlayField, kScorePanel}).message();
}

// Another program (or the window manager, asked by it) moves the play field and the panel
// away: the game puts them back where they belong.
TEST_P(DesktopWindows, GameWindowsMovedAwayGoBackToTheirPlaces)
{
    const auto panel = findGameWindow(x, kScorePanel, game.pid(), true);
    ASSERT_TRUE(panel);
    for (const auto& [name, id, place] :
         {std::tuple{kPlayField, field.id, Rect{0, 0, kScreenW, kScreenH}},
          std::tuple{kScorePanel, panel->id, Rect{8, 8, 139, 40}}}) {
        XMoveWindow(x.display(), id, place.x + 200, place.y + 100);
        XFlush(x.display());
        EXPECT_TRUE(comesToItsPlace(x, name, game.pid(), place));
    }
}

TEST_P(DesktopWindows, GameWindowsStayOffTheTaskBarAndOnEveryWorkspace)
{
    Display* d = x.display();
    const Atom state = x.atom("_NET_WM_STATE");
    const Atom desktop = x.atom("_NET_WM_DESKTOP");
    auto check = [&](std::string_view name) {
        SCOPED_TRACE(std::string(name));
        const auto w = findGameWindow(x, name, game.pid(), true);
        ASSERT_TRUE(w) << name << " is not mapped";
        const auto states = cardinals(d, w->id, state, XA_ATOM);
        for (const char* wanted :
             {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
            EXPECT_NE(std::find(states.begin(), states.end(), x.atom(wanted)), states.end())
                << name << " lacks " << wanted;
        EXPECT_EQ(cardinals(d, w->id, desktop, XA_CARDINAL), std::vector<unsigned long>{0xFFFFFFFF})
            << name << " is not on every workspace";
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
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(d, False);
        return x.waitFor(
            [&] {
                return cardinals(d, x.root(), x.atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL) ==
                       std::vector<unsigned long>{static_cast<unsigned long>(number)};
            },
            10s);
    };
    ASSERT_GE(cardinals(d, x.root(), x.atom("_NET_NUMBER_OF_DESKTOPS"), XA_CARDINAL).at(0), 2u);
    ASSERT_TRUE(switchTo(1));
    ASSERT_TRUE(x.waitFor(
        [&] {
            const auto info = x.windowInfo(ordinary);
            return info && !info->mapped;
        },
        10s))
        << "the ordinary window stayed in sight on the second workspace";
    EXPECT_TRUE(mapped(kPlayField));
    EXPECT_TRUE(mapped(kScorePanel));
    // And the game still plays there: the play field keeps changing shape.
    const Region before = x.shapeRegion(field.id);
    EXPECT_TRUE(x.waitFor([&] { return x.shapeRegion(field.id) != before; }, 10s));
    ASSERT_TRUE(switchTo(0));
}

TEST_P(DesktopWindows, MenuAndAboutBoxComeUpAboveTheGameWithTheKeyboard)
{
    // A right click on the cursor sprite opens the menu.
    ASSERT_TRUE(clickPlayField(x, field, {900, 650}, 3));
    std::optional<WindowInfo> menu;
    ASSERT_TRUE(x.waitFor([&] { return (menu = findPopupMenu(x, game.pid())).has_value(); }, 10s))
        << "no popup menu after a right click";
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
    EXPECT_TRUE(comesAboveTheGame(x, about->id, game.pid()));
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

INSTANTIATE_TEST_SUITE_P(, DesktopWindows, ::testing::Values(Manager::Bare, Manager::Openbox),
                         managerName);

} // namespace
} // namespace kv::e2e
