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

// Whether the client window comes to lie above the game's play field and score panel within
// the time. A window manager may map a new window below the focused one and raise it only a
// moment later, so a single look right after the map proves nothing either way; a failure
// shows the stacking order as it was last seen.
inline ::testing::AssertionResult comesAboveTheGame(XClient& x, WindowId client, pid_t pid)
{
    std::vector<WindowInfo> stack;
    if (x.waitFor(
            [&] {
                stack = x.topLevelWindows();
                const int at = stackIndex(stack, client);
                return at >= 0 && at > stackIndexByName(stack, kPlayField, pid) &&
                       at > stackIndexByName(stack, kScorePanel, pid);
            },
            std::chrono::seconds(10)))
        return ::testing::AssertionSuccess();
    std::ostringstream which;
    which << "0x" << std::hex << client;
    return ::testing::AssertionFailure()
           << which.str() << " is not above the game, bottom to top:\n"
           << describeStack(stack);
}

} // namespace kv::e2e::desktop
