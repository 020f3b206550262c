// A screen locker always stays above the game: while the screen is locked no window of the
// game's comes above the lock, whether the lock came during a round or before the game started,
// and once the lock has gone the game is on top again and plays on.
#include "desktop_cases.h"
#include "desktop_checks.h"
#include "harness/desktop_session.h"
#include "player/game_fixture.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kv::e2e {
namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

class ScreenLocked : public GameTest<::testing::TestWithParam<LockerCase>> {
protected:
    ScreenLocked() : GameTest(XvfbOptions(kScreenW, kScreenH, 96)) {}

    void SetUp() override { startDesktop(GetParam().wm); }

    // Every top-level window of the game's: its forms, and the window that catches presses.
    std::set<WindowId> gameWindows()
    {
        std::set<WindowId> ids;
        for (const WindowInfo& w : x.topLevelWindows())
            if (w.pid == static_cast<long>(game.pid()) || w.name() == kPressCatcher)
                ids.insert(w.frame);
        return ids;
    }

    // One look at the stacking order: the game's mapped windows that lie above the lock.
    std::vector<WindowId> aboveTheLock(WindowId lock, const std::set<WindowId>& ours)
    {
        Display* d = x.display();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<WindowId> out;
        if (!XQueryTree(d, x.root(), &root, &parent, &children, &count))
            return out;
        bool lockSeen = false;
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == lock) {
                lockSeen = true;
                continue;
            }
            if (!lockSeen || !ours.contains(children[i]))
                continue;
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                out.push_back(children[i]);
        }
        XFree(children);
        return out;
    }

    // Looks every 10 ms for three seconds; the game goes on below the lock meanwhile.
    ::testing::AssertionResult staysBelowTheLock(const ScreenLocker& locker)
    {
        const std::set<WindowId> ours = gameWindows();
        const auto field = findGameWindow(x, kPlayField, game.pid());
        const Region before = field ? x.shapeRegion(field->id) : Region();
        int looks = 0;
        for (auto end = std::chrono::steady_clock::now() + 3s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
            ++looks;
            const auto above = aboveTheLock(locker.window(), ours);
            if (!above.empty()) {
                std::ostringstream which;
                for (WindowId w : above)
                    which << " 0x" << std::hex << w;
                return ::testing::AssertionFailure()
                       << "look " << looks << ": above the lock:" << which.str()
                       << "\nbottom to top:\n"
                       << desktop::describeStack(x.topLevelWindows());
            }
        }
        // The round went on under the lock.
        if (field && x.shapeRegion(field->id) == before)
            return ::testing::AssertionFailure() << "the play field stood still under the lock";
        return ::testing::AssertionSuccess() << looks << " looks";
    }

    // Once the lock has gone: the play field and the panel above every other window that
    // shows, and the play going on.
    ::testing::AssertionResult onTopAgainAndPlaying()
    {
        const auto field = findGameWindow(x, kPlayField, game.pid(), true);
        if (!field)
            return ::testing::AssertionFailure() << "no play field";
        std::vector<WindowInfo> stack;
        const bool onTop = x.waitFor(
            [&] {
                stack = mappedStack(x);
                for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                    if (it->pid == static_cast<long>(game.pid()))
                        return it->name() == kPlayField || it->name() == kScorePanel ||
                               it->name() == kInkWindow;
                    if (showsOnScreen(x, *it))
                        return false; // another program's window above the game
                }
                return false;
            },
            5s);
        if (!onTop)
            return ::testing::AssertionFailure() << "the game is not on top, bottom to top:\n"
                                                 << desktop::describeStack(stack);
        const Region now = x.shapeRegion(field->id);
        if (!x.waitFor([&] { return x.shapeRegion(field->id) != now; }, 5s))
            return ::testing::AssertionFailure() << "the play field stands still";
        return ::testing::AssertionSuccess();
    }
};

TEST_P(ScreenLocked, DuringARoundTheGameStaysBelowTheLockAndComesBackAfterIt)
{
    startGame();
    ASSERT_FALSE(HasFatalFailure());
    ScreenLocker locker(server, GetParam().locker);
    EXPECT_TRUE(staysBelowTheLock(locker));
    locker.stop();
    EXPECT_TRUE(onTopAgainAndPlaying());
    EXPECT_TRUE(game.running()) << game.stderrText();
}

TEST_P(ScreenLocked, AGameStartedUnderTheLockNeverShowsAboveIt)
{
    ScreenLocker locker(server, GetParam().locker);
    game.start();
    // From the very start: the first looks come while its windows are being mapped.
    std::set<WindowId> ours;
    std::vector<WindowId> above;
    const auto end = std::chrono::steady_clock::now() + 3s;
    int looks = 0;
    for (; std::chrono::steady_clock::now() < end && above.empty();
         std::this_thread::sleep_for(10ms)) {
        ++looks;
        ours = gameWindows();
        above = aboveTheLock(locker.window(), ours);
    }
    EXPECT_TRUE(above.empty()) << "look " << looks << ": a game window above the lock:\n"
                               << desktop::describeStack(x.topLevelWindows());
    ASSERT_TRUE(findGameWindow(x, kPlayField, game.pid(), true)) << game.stderrText();
    EXPECT_TRUE(staysBelowTheLock(locker));
    locker.stop();
    EXPECT_TRUE(onTopAgainAndPlaying());
}

const LockerCase kLockedDesktops[] = {
    {"I3lockNoWindowManager", LockerKind::I3lock, WindowManager::Bare},
    {"I3lockOpenbox", LockerKind::I3lock, WindowManager::Openbox},
    {"XsecurelockNoWindowManager", LockerKind::Xsecurelock, WindowManager::Bare},
    {"XsecurelockOpenbox", LockerKind::Xsecurelock, WindowManager::Openbox},
};

INSTANTIATE_TEST_SUITE_P(, ScreenLocked, ::testing::ValuesIn(kLockedDesktops),
                         caseName<LockerCase>);

} // namespace
} // namespace kv::e2e
