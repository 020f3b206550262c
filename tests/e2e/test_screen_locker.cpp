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
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kv::e2e {
namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

// Every change of the root window's children in the order the server made it, from a snapshot
// taken while nothing moves: the windows that at some moment were mapped above the lock, which
// a look now and then can miss when they are there for a millisecond.
class StackWatch {
public:
    StackWatch(const std::string& display, WindowId lock) : x_(display), lock_(lock)
    {
        Display* d = x_.display();
        XSelectInput(d, x_.root(), SubstructureNotifyMask);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, x_.root(), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a{};
                const bool mapped =
                    XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable;
                stack_.push_back({children[i], mapped});
            }
            XFree(children);
        }
        // Present before the watch began: the lock, and whatever was there with it.
        for (const Child& c : stack_)
            before_.insert(c.id);
    }

    // Follows the server's events for `span`.
    void follow(std::chrono::milliseconds span)
    {
        Display* d = x_.display();
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                apply(e);
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // The windows that came after the watch began and were mapped above the lock at a moment.
    const std::set<WindowId>& seenAbove() const { return above_; }

private:
    struct Child {
        WindowId id;
        bool mapped;
    };

    std::vector<Child>::iterator find(WindowId w)
    {
        return std::find_if(stack_.begin(), stack_.end(),
                            [w](const Child& c) { return c.id == w; });
    }

    // Takes the window out of the stack and puts it back where `place` says, once it is out.
    template <class Place> void restack(WindowId w, Place place)
    {
        const auto it = find(w);
        if (it == stack_.end())
            return;
        const Child moved = *it;
        stack_.erase(it);
        stack_.insert(place(), moved);
    }

    void apply(const XEvent& e)
    {
        switch (e.type) {
        case CreateNotify:
            if (e.xcreatewindow.parent == x_.root())
                stack_.push_back({e.xcreatewindow.window, false});
            break;
        case DestroyNotify:
            if (auto it = find(e.xdestroywindow.window); it != stack_.end())
                stack_.erase(it);
            break;
        case MapNotify:
            if (auto it = find(e.xmap.window); it != stack_.end())
                it->mapped = true;
            break;
        case UnmapNotify:
            if (auto it = find(e.xunmap.window); it != stack_.end())
                it->mapped = false;
            break;
        case ReparentNotify: {
            auto it = find(e.xreparent.window);
            if (it != stack_.end())
                stack_.erase(it);
            if (e.xreparent.parent == x_.root())
                stack_.push_back({e.xreparent.window, false});
            break;
        }
        case ConfigureNotify:
            // Just above its sibling `above`; at the bottom when that is None.
            restack(e.xconfigure.window, [&] {
                const auto below = find(e.xconfigure.above);
                return below == stack_.end() ? stack_.begin() : below + 1;
            });
            break;
        case CirculateNotify:
            restack(e.xcirculate.window, [&] {
                return e.xcirculate.place == PlaceOnTop ? stack_.end() : stack_.begin();
            });
            break;
        default:
            return;
        }
        check();
    }

    void check()
    {
        const auto lock = find(lock_);
        if (lock == stack_.end() || !lock->mapped)
            return;
        for (auto it = lock + 1; it != stack_.end(); ++it)
            if (it->mapped && !before_.contains(it->id))
                above_.insert(it->id);
    }

    XClient x_;
    WindowId lock_;
    std::vector<Child> stack_; // bottom to top
    std::set<WindowId> before_;
    std::set<WindowId> above_;
};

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
    StackWatch watch(server.display(), locker.window());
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
    // And at no moment in between, in the order of the server's own changes.
    watch.follow(1s);
    ours = gameWindows();
    for (WindowId w : watch.seenAbove())
        EXPECT_FALSE(ours.contains(w)) << "the server mapped the game's window 0x" << std::hex << w
                                       << " above the lock for a moment:\n"
                                       << desktop::describeStack(x.topLevelWindows());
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
