// Small tools of the desktop tests (window managers, screen scale, screen changes, lockers):
// where the game's windows sit on the screen and in the stacking order.
#pragma once

#include "player/sprites.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kv::e2e::desktop {

// ---- The running game ----

// Whether the game's mapped window of that name comes to lie exactly there (root coordinates)
// within the time; a failure names where it is.
inline ::testing::AssertionResult comesToItsPlace(XClient& x, std::string_view name, pid_t pid,
                                                  const Rect& place)
{
    std::optional<WindowInfo> w;
    if (x.waitFor(
            [&] {
                w = findGameWindow(x, name, pid, true);
                return w && w->geometry == place;
            },
            std::chrono::seconds(10)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name << " is at " << (w ? ::testing::PrintToString(w->geometry) : "nowhere")
           << " rather than " << ::testing::PrintToString(place);
}

// A mapped window's place in the stacking order (0 is the bottom), found by its client
// window; -1 when it is not mapped.
inline int stackIndex(const std::vector<WindowInfo>& stack, WindowId client)
{
    for (std::size_t i = 0; i < stack.size(); ++i)
        if (stack[i].id == client && stack[i].mapped)
            return static_cast<int>(i);
    return -1;
}

inline int stackIndexByName(const std::vector<WindowInfo>& stack, std::string_view name, pid_t pid)
{
    for (std::size_t i = 0; i < stack.size(); ++i)
        if (stack[i].mapped && stack[i].name() == name && stack[i].pid == static_cast<long>(pid))
            return static_cast<int>(i);
    return -1;
}

// The stacking order as text, bottom to top, mapped windows only, for failure messages.
inline std::string describeStack(const std::vector<WindowInfo>& stack)
{
    std::ostringstream out;
    for (const WindowInfo& w : stack)
        if (w.mapped && w.geometry.w > 1)
            out << "  0x" << std::hex << w.id << std::dec << " \"" << w.name() << "\""
                << (w.overrideRedirect ? " (override-redirect)" : "") << "\n";
    return out.str();
}

// Whether a dialog of the game's comes up where the player sees all of it and can press it, and
// stays so: no window of the game's stacked above it shows anything over its client area, and at
// every point of a grid over that area a press lands on it, from the first moment that holds
// and every half second for five seconds after. (A window manager may stack it below the game's
// overlays; what counts is that none of them covers it.)
inline ::testing::AssertionResult showsAboveTheGame(XClient& x, WindowId client, pid_t pid)
{
    auto whyNot = [&]() -> std::string {
        const std::vector<WindowInfo> stack = x.topLevelWindows();
        const int at = stackIndex(stack, client);
        if (at < 0)
            return "it is not mapped";
        const WindowInfo& dialog = stack[static_cast<std::size_t>(at)];
        const Rect& g = dialog.geometry;
        const Region area(std::vector<Rect>{g});
        for (std::size_t i = static_cast<std::size_t>(at) + 1; i < stack.size(); ++i) {
            const WindowInfo& w = stack[i];
            if (!w.mapped || w.inputOnly || w.pid != static_cast<long>(pid))
                continue;
            if (x.shapeRegion(w.frame).translated(w.geometry.x, w.geometry.y).intersects(area))
                return "\"" + w.name() + "\" shows over it; bottom to top:\n" +
                       describeStack(stack);
        }
        constexpr int kSteps = 4;
        for (int iy = 0; iy <= kSteps; ++iy)
            for (int ix = 0; ix <= kSteps; ++ix) {
                const int px = g.x + (g.w - 1) * ix / kSteps;
                const int py = g.y + (g.h - 1) * iy / kSteps;
                const Hit hit = x.windowAt(px, py);
                if (hit.client != client && hit.topLevel != dialog.frame) {
                    std::ostringstream where;
                    where << "a press at " << px << "," << py
                          << " lands elsewhere; bottom to top:\n"
                          << describeStack(stack);
                    return where.str();
                }
            }
        return {};
    };
    std::string why;
    if (!x.waitFor(
            [&] {
                why = whyNot();
                return why.empty();
            },
            std::chrono::seconds(10)))
        return ::testing::AssertionFailure() << "the dialog never showed whole: " << why;
    // Nothing happens on the desktop meanwhile, so it settles: a window manager and the game
    // that put the dialog and the overlays above each other in turn, thousands of times a
    // second, show it now and then only.
    RootChangeCounter changes(x);
    for (int sample = 1; sample <= 10; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        why = whyNot();
        if (!why.empty())
            return ::testing::AssertionFailure()
                   << "after " << sample * 500 << " ms the dialog no longer shows whole: " << why;
    }
    constexpr int kSettled = 20;
    if (const int n = changes.count(); n > kSettled)
        return ::testing::AssertionFailure()
               << "the windows did not settle: the root's children were moved or restacked " << n
               << " times in five seconds while the dialog showed";
    return ::testing::AssertionSuccess();
}

} // namespace kv::e2e::desktop
