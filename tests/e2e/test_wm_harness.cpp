// The desktop harness tells the truth: each window manager it starts really manages the user's
// windows and hands the keyboard to the one activated, a compositing manager really owns the
// compositing selection, and a screen locker's window is found mapped, on top, with the grabs.
#include "desktop_cases.h"
#include "harness/desktop_session.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kv::e2e {
namespace {

std::string hexId(WindowId w)
{
    std::ostringstream s;
    s << "0x" << std::hex << w;
    return s.str();
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Where the window's frame lies in the stacking order (bottom 0), -1 when not mapped.
int stackPlace(XClient& x, WindowId client)
{
    const auto stack = mappedStack(x);
    for (std::size_t i = 0; i < stack.size(); ++i)
        if (stack[i].id == client)
            return int(i);
    return -1;
}

class WindowManagers : public ::testing::TestWithParam<DesktopCase> {
protected:
    XvfbServer server{XvfbOptions(1024, 768, 96)};
    std::optional<XClient> x;

    void SetUp() override
    {
        server.startWindowManager(GetParam().wm);
        if (GetParam().compositor)
            server.startCompositor(*GetParam().compositor);
        x.emplace(server.display());
    }

    bool managed() const { return GetParam().wm != WindowManager::Bare; }

    // Activates the window and waits until it has the keyboard and lies above the other one.
    ::testing::AssertionResult activates(const UserWindow& w, const UserWindow& other)
    {
        activateWindow(*x, w.id());
        if (x->waitFor(
                [&] {
                    return focusedClient(*x) == w.id() &&
                           stackPlace(*x, w.id()) > stackPlace(*x, other.id());
                },
                10s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "after activating " << hexId(w.id()) << " (" << nameOf(w.kind())
               << "), the focus is on " << describeFocus(*x) << "; stacked at "
               << stackPlace(*x, w.id()) << ", the other window at " << stackPlace(*x, other.id());
    }
};

TEST_P(WindowManagers, ManageTheUsersWindowsAndGiveTheActivatedOneTheKeyboard)
{
    EXPECT_EQ(windowManagerRuns(*x), managed());
    // The compositing selection is held exactly when something composites.
    const bool compositing = composites(GetParam().wm) || GetParam().compositor.has_value();
    EXPECT_EQ(x->selectionOwner("_NET_WM_CM_S0") != 0, compositing);

    // Both kinds of user window: a plain window of ours and a real program.
    const UserWindow own(server, UserWindowKind::OwnClient, {100, 80, 400, 300}, "own window");
    const UserWindow term(server, UserWindowKind::Xterm, {300, 200, 400, 300}, "terminal");
    for (const UserWindow* w : {&own, &term}) {
        SCOPED_TRACE(nameOf(w->kind()));
        const auto info = x->windowInfo(w->id());
        ASSERT_TRUE(info && info->mapped);
        if (!managed()) {
            EXPECT_EQ(info->frame, w->id()) << "something framed it on a bare server";
            EXPECT_FALSE(wmState(*x, w->id()));
            continue;
        }
        EXPECT_EQ(wmState(*x, w->id()), 1L) << "not in the normal state";
        EXPECT_NE(info->frame, w->id()) << "not framed";
        const auto list = clientList(*x);
        ASSERT_TRUE(list) << GetParam().wm << " keeps no _NET_CLIENT_LIST";
        EXPECT_NE(std::find(list->begin(), list->end(), w->id()), list->end())
            << "not in _NET_CLIENT_LIST";
    }
    EXPECT_TRUE(contains(windowTypes(*x, own.id()), "_NET_WM_WINDOW_TYPE_NORMAL"));

    // Back and forth, so that neither "the newest window" nor "the first one" passes by chance.
    EXPECT_TRUE(activates(own, term));
    EXPECT_TRUE(activates(term, own));
    EXPECT_TRUE(activates(own, term));
}

INSTANTIATE_TEST_SUITE_P(
    , WindowManagers,
    ::testing::Values(DesktopCase{"Bare", WindowManager::Bare, {}},
                      DesktopCase{"Openbox", WindowManager::Openbox, {}},
                      DesktopCase{"Fluxbox", WindowManager::Fluxbox, {}},
                      DesktopCase{"IceWM", WindowManager::IceWM, {}},
                      DesktopCase{"Xfwm4", WindowManager::Xfwm4, {}},
                      DesktopCase{"Xfwm4Compositing", WindowManager::Xfwm4Compositing, {}},
                      DesktopCase{"Fvwm", WindowManager::Fvwm, {}},
                      DesktopCase{"Metacity", WindowManager::Metacity, {}},
                      DesktopCase{"Mutter", WindowManager::Mutter, {}},
                      DesktopCase{"BarePicom", WindowManager::Bare, CompositingManager::Picom},
                      DesktopCase{"OpenboxXcompmgr", WindowManager::Openbox,
                                  CompositingManager::Xcompmgr}),
    caseName<DesktopCase>);

// A compositing window manager holds the selection already: the compositor gives up, and the
// harness must say so rather than take the window manager's selection for the compositor's.
TEST(Compositors, BesideACompositingWindowManagerAreReportedAsNotRunning)
{
    XvfbServer server{XvfbOptions(640, 480)};
    server.startWindowManager(WindowManager::Xfwm4Compositing);
    try {
        server.startCompositor(CompositingManager::Picom);
        ADD_FAILURE() << "picom reported running beside xfwm4's compositor";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ended"), std::string::npos) << e.what();
    }
    EXPECT_LE(server.compositorPid(), 0);
}

class ScreenLockers : public ::testing::TestWithParam<LockerCase> {};

TEST_P(ScreenLockers, LockWindowIsMappedOnTopAndHoldsKeyboardAndPointer)
{
    XvfbServer server{XvfbOptions(800, 600)};
    server.startWindowManager(GetParam().wm);
    XClient x(server.display());
    const UserWindow user(server);
    activateWindow(x, user.id());
    ASSERT_TRUE(x.waitFor([&] { return focusedClient(x) == user.id(); }, 10s));
    ASSERT_FALSE(keyboardGrabbed(x));
    ASSERT_FALSE(pointerGrabbed(x));

    {
        ScreenLocker lock(server, GetParam().locker);
        const auto info = x.windowInfo(lock.window());
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->mapped);
        EXPECT_TRUE(info->overrideRedirect);
        EXPECT_EQ(x.windowOwnerPid(lock.window()), lock.pid());
        const auto top = topMostMapped(x);
        ASSERT_TRUE(top);
        EXPECT_EQ(top->frame, lock.window())
            << "on top: " << hexId(top->frame) << " \"" << top->name() << "\"";
        // It takes the grabs once it has mapped its window; give it a moment.
        EXPECT_TRUE(x.waitFor([&] { return keyboardGrabbed(x) && pointerGrabbed(x); }, 10s))
            << "the locker holds no keyboard and pointer grab";
        lock.stop();
        EXPECT_FALSE(lock.running());
        EXPECT_FALSE(x.windowInfo(info->frame)) << "the lock window stayed";
    }
    EXPECT_TRUE(x.waitFor([&] { return !keyboardGrabbed(x) && !pointerGrabbed(x); }, 10s))
        << "a grab outlived the locker";
    EXPECT_EQ(stackPlace(x, user.id()), stackPlace(x, topMostMapped(x)->id));
}

INSTANTIATE_TEST_SUITE_P(
    , ScreenLockers,
    ::testing::Values(LockerCase{"I3lockBare", LockerKind::I3lock, WindowManager::Bare},
                      LockerCase{"I3lockOpenbox", LockerKind::I3lock, WindowManager::Openbox},
                      LockerCase{"XsecurelockBare", LockerKind::Xsecurelock, WindowManager::Bare},
                      LockerCase{"XsecurelockOpenbox", LockerKind::Xsecurelock,
                                 WindowManager::Openbox},
                      LockerCase{"XsecurelockCompositeBare", LockerKind::XsecurelockComposite,
                                 WindowManager::Bare}),
    caseName<LockerCase>);

} // namespace
} // namespace kv::e2e
