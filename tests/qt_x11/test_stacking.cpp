// Where the overlays go in the screen's stacking order: above the user's windows, below the
// game's own dialogs, never above a screen locker; and the account of the root's children that
// this is worked out from.
#include "qt_x11/x11_stacking.h"
#include "support/named_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace kv::platform::x11 {
namespace {

// A row of a table prints as its name.
using kv::test::named_cases::operator<<;

const QRect kScreen(0, 0, 1280, 800);

// The windows of a scene, by letter:
//   P play field, I ink, S score panel, C the press catcher (the game's overlays)
//   u, v  ordinary windows of other programs
//   L     another program's full-screen override-redirect window (a screen locker)
//   D     a dialog of the game's
//   m     a small override-redirect window of another program (a tooltip)
//   G     a window manager's full-screen override-redirect input-only window
//   q     a small window made through the game's own connection that is none of its overlays
//         (a helper window of the toolkit's)
// An upper-case letter after a '-' means that window is not mapped: "-I" is the hidden ink.
struct Scene {
    RootStack stack;
    StackingScene scene;
};

XWindow idOf(char c)
{
    return static_cast<XWindow>(c);
}

Scene sceneOf(const std::string& bottomToTop, const std::string& bandTopFirst)
{
    Scene s;
    std::vector<RootStack::Child> children;
    std::istringstream in(bottomToTop);
    std::string token;
    while (in >> token) {
        const bool mapped = token[0] != '-';
        const char c = token.back();
        RootStack::Child child{idOf(c), QRect(100, 100, 300, 200), false, mapped};
        if (c == 'P' || c == 'I' || c == 'C' || c == 'L') {
            child.rect = kScreen;
            child.overrideRedirect = true;
        }
        if (c == 'S') {
            child.rect = QRect(8, 8, 139, 40);
            child.overrideRedirect = true;
        }
        if (c == 'm')
            child.overrideRedirect = true;
        if (c == 'G') {
            child.rect = kScreen;
            child.overrideRedirect = true;
            child.inputOnly = true;
        }
        if (c == 'D')
            s.scene.dialogs.insert(child.id);
        if (c == 'P' || c == 'I' || c == 'S' || c == 'C')
            s.scene.own.insert(child.id);
        children.push_back(child);
    }
    s.stack.reset(children);
    s.scene.ownIds.emplace_back(idOf('q'), 0); // the resource ids of the game's connection
    for (char c : bandTopFirst)
        s.scene.band.push_back(idOf(c));
    s.scene.playArea = kScreen;
    return s;
}

std::string describe(const RootStack& stack)
{
    std::string out;
    for (const RootStack::Child& c : stack.children())
        out += std::string(out.empty() ? "" : " ") + (c.mapped ? "" : "-") + char(c.id);
    return out;
}

// What the server does with the requests of a plan: the overlays, top one first, go above or
// below the sibling or on top, each next one directly below the one before.
void applyRestack(RootStack& stack, const std::vector<XWindow>& band, const Restack& restack)
{
    std::vector<RootStack::Child> children = stack.children();
    std::vector<RootStack::Child> moved;
    for (auto it = band.rbegin(); it != band.rend(); ++it) {
        auto found = std::find_if(children.begin(), children.end(),
                                  [&](const RootStack::Child& c) { return c.id == *it; });
        if (found == children.end())
            continue;
        moved.push_back(*found);
        children.erase(found);
    }
    auto at = children.end();
    if (restack.kind != Restack::Kind::Top) {
        at = std::find_if(children.begin(), children.end(),
                          [&](const RootStack::Child& c) { return c.id == restack.sibling; });
        if (at == children.end())
            return; // the sibling is gone: the server refuses the request too
        if (restack.kind == Restack::Kind::Above)
            ++at;
    }
    children.insert(at, moved.begin(), moved.end());
    stack.reset(std::move(children));
}

struct PlanCase {
    const char* name;
    const char* stack; // bottom to top
    const char* band;  // top first
    std::optional<Restack> plan;
    const char* after; // the stack once the plan was carried out
};

class RestackPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(RestackPlan, PutsTheOverlaysWhereTheyBelongAndAsksNothingWhenTheyAreThere)
{
    const PlanCase& c = GetParam();
    Scene s = sceneOf(c.stack, c.band);
    const auto plan = planRestack(s.stack, s.scene);
    ASSERT_EQ(plan, c.plan) << c.name;
    if (plan)
        applyRestack(s.stack, s.scene.band, *plan);
    EXPECT_EQ(describe(s.stack), c.after);
    // Carried out, the plan leaves nothing more to do.
    EXPECT_EQ(planRestack(s.stack, s.scene), std::nullopt) << describe(s.stack);
}

using K = Restack::Kind;
INSTANTIATE_TEST_SUITE_P(
    Scenes, RestackPlan,
    testing::Values(
        PlanCase{"InPlaceAboveTheUsersWindows", "u v C S I P", "PISC", std::nullopt, "u v C S I P"},
        PlanCase{"AUserWindowRaisedAboveTheGame", "u C S I P v", "PISC", Restack{K::Above, 'v'},
                 "u v C S I P"},
        PlanCase{"ANewWindowBetweenTheOverlays", "u C S v I P", "PISC", Restack{K::Above, 'v'},
                 "u v C S I P"},
        PlanCase{"TheInkRaisedAboveThePlayField", "u C S P I", "IPSC", std::nullopt, "u C S P I"},
        PlanCase{"ThePlayFieldRaisedAgain", "u C S P I", "PISC", Restack{K::Above, 'u'},
                 "u C S I P"},
        // Hidden windows show nothing: one between the overlays changes nothing on the screen.
        PlanCase{"TheHiddenInkBetweenThemCountsForNothing", "u C S -I P", "PSC", std::nullopt,
                 "u C S -I P"},
        PlanCase{"AHiddenWindowOfAnotherProgramOnTop", "u C S I P -v", "PISC",
                 Restack{K::Above, 'v'}, "u -v C S I P"},
        PlanCase{"NothingButTheGame", "C S I P", "PISC", std::nullopt, "C S I P"},
        PlanCase{"NothingButTheGameInTheWrongOrder", "C S P I", "PISC", Restack{K::Top, 0},
                 "C S I P"},
        // A locker: the game goes below it and stays there, whatever else happens.
        PlanCase{"ALockerOnTop", "u C S I P L", "PISC", std::nullopt, "u C S I P L"},
        PlanCase{"ALockerBelowTheGame", "u L C S I P", "PISC", Restack{K::Below, 'L'},
                 "u C S I P L"},
        PlanCase{"ALockerAndAUserWindowAboveTheGame", "C S I P v L", "PISC", std::nullopt,
                 "C S I P v L"},
        PlanCase{"ALockerThatCameUpWhileTheGameWasRaised", "u L C S I P m", "PISC",
                 Restack{K::Below, 'L'}, "u C S I P L m"},
        // A window manager's full-screen window at the bottom, under the user's windows.
        PlanCase{"AFullScreenWindowUnderTheUsersWindowsIsNoLocker", "L u C S I P", "PISC",
                 std::nullopt, "L u C S I P"},
        // It shows nothing: the game goes above it, as above any window of another program.
        PlanCase{"AFullScreenInputOnlyWindowIsNoLocker", "u C S I P G", "PISC",
                 Restack{K::Above, 'G'}, "u G C S I P"},
        PlanCase{"ATooltipIsNoLocker", "u C S I P m", "PISC", Restack{K::Above, 'm'},
                 "u m C S I P"},
        // A locker that is about to show is never stepped over.
        PlanCase{"ALockerNotShownYet", "C S I P u -L", "PISC", Restack{K::Above, 'u'},
                 "u C S I P -L"},
        // Nor one hidden for a moment under a window the game made after it came up.
        PlanCase{"ALockerHiddenForAMomentUnderAHiddenWindowOfTheGames", "u C S I P -L -q", "PISC",
                 std::nullopt, "u C S I P -L -q"},
        PlanCase{"ALockerHiddenForAMomentOverNothingButTheGame", "C S I P -L -q", "PISC",
                 std::nullopt, "C S I P -L -q"},
        // Once shown, such a window is one like any other.
        PlanCase{"AShownWindowOfTheGamesConnectionOnTop", "u C S I P q", "PISC",
                 Restack{K::Above, 'q'}, "u q C S I P"},
        // The game's dialogs stay above the overlays.
        PlanCase{"ADialogBelowTheOverlays", "u D C S I P", "PISC", Restack{K::Below, 'D'},
                 "u C S I P D"},
        PlanCase{"ADialogRightAboveTheOverlays", "u C S I P D", "PISC", std::nullopt,
                 "u C S I P D"},
        PlanCase{"AUserWindowBetweenTheOverlaysAndTheDialog", "C S I P u D", "PISC",
                 Restack{K::Below, 'D'}, "u C S I P D"},
        PlanCase{"AHiddenDialogCountsForNothing", "u -D C S I P v", "PISC", Restack{K::Above, 'v'},
                 "u -D v C S I P"}),
    caseName<PlanCase>);

// ---- The account of the root's children ----

struct EventCase {
    const char* name;
    std::function<void(RootStack&)> events;
    const char* after;
};

class RootStackEvents : public testing::TestWithParam<EventCase> {};

TEST_P(RootStackEvents, FollowsTheServersNotifications)
{
    Scene s = sceneOf("u v P", "P");
    GetParam().events(s.stack);
    EXPECT_EQ(describe(s.stack), GetParam().after);
}

const QRect kSmall(0, 0, 10, 10);
INSTANTIATE_TEST_SUITE_P(
    Notifications, RootStackEvents,
    testing::Values(
        EventCase{"ANewWindowStartsOnTopUnmapped",
                  [](RootStack& s) {
                      s.created({idOf('w'), kSmall, false, false});
                  },
                  "u v P -w"},
        EventCase{"MappedAndUnmapped",
                  [](RootStack& s) {
                      s.created({idOf('w'), kSmall, false, false});
                      s.mapped(idOf('w'), false);
                      s.unmapped(idOf('v'));
                  },
                  "u -v P w"},
        EventCase{"RestackedAboveASibling",
                  [](RootStack& s) { s.configured(idOf('u'), kSmall, idOf('v'), false); }, "v u P"},
        EventCase{"RestackedToTheBottom",
                  [](RootStack& s) { s.configured(idOf('P'), kSmall, 0, true); }, "P u v"},
        EventCase{"Destroyed", [](RootStack& s) { s.destroyed(idOf('v')); }, "u P"},
        EventCase{"ReparentedIntoAFrameAndBackToTheRoot",
                  [](RootStack& s) {
                      s.reparented(idOf('u'), false, kSmall, false);
                      s.reparented(idOf('u'), true, kSmall, false);
                  },
                  "v P -u"},
        EventCase{"CirculatedUpAndDown",
                  [](RootStack& s) {
                      s.circulated(idOf('u'), true);
                      s.circulated(idOf('P'), false);
                  },
                  "P v u"},
        EventCase{"AWindowNobodyToldOfIsLeftAlone",
                  [](RootStack& s) {
                      s.mapped(idOf('x'), false);
                      s.configured(idOf('x'), kSmall, idOf('u'), false);
                      s.destroyed(idOf('x'));
                  },
                  "u v P"}),
    caseName<EventCase>);

TEST(Locker, CoversTheWholePlayAreaAndIsNobodysToManage)
{
    EXPECT_TRUE(isLocker({1, QRect(0, 0, 2560, 1024), true, true}, kScreen)) << "two monitors";
    EXPECT_FALSE(isLocker({1, kScreen, false, true}, kScreen)) << "a maximised managed window";
    EXPECT_FALSE(isLocker({1, QRect(0, 0, 1280, 799), true, true}, kScreen)) << "a row short";
    EXPECT_FALSE(isLocker({1, kScreen, true, true}, QRect())) << "no play area yet";
    EXPECT_FALSE(isLocker({1, kScreen, true, true, true}, kScreen)) << "it shows nothing";
}

} // namespace
} // namespace kv::platform::x11
