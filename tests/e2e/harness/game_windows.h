// The game's windows as an X client finds them: by their titles, class and process.
#pragma once

#include "harness/x_client.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace kv::e2e {

// The game's top-level forms carry their form name as window title.
inline constexpr std::string_view kPlayField = "Form1";
inline constexpr std::string_view kInkWindow = "Form2";
inline constexpr std::string_view kProbe = "Form4";
inline constexpr std::string_view kScorePanel = "Form5";
// The titles of the about box and of the game's message boxes, and the name of the window that
// takes the presses meant for the game during a round.
inline constexpr std::string_view kAboutBox = "バージョン情報";
inline constexpr std::string_view kMessageBox = "Kurovane";
inline constexpr std::string_view kPressCatcher = "Kurovane presses";

// One of the game's overlay windows above, as opposed to its menus and boxes.
bool isGameOverlay(const WindowInfo& w);
// One of the game's boxes by its title (a message box or the about box).
bool isGameBox(const WindowInfo& w);
// One of the game's open popup menus: a mapped override-redirect window of that process that is
// none of its overlays or boxes. (The overlays are override-redirect too, and under Wine, whose
// windows are all unmanaged, so are the boxes.)
bool isGamePopupMenu(const WindowInfo& w, pid_t pid);

// The game's window of that title (WM_CLASS "kurovane", or "kurovane.exe" under Wine;
// _NET_WM_PID == pid unless pid <= 0);
// the top-most one if several match. With mappedOnly, unmapped windows are ignored.
std::optional<WindowInfo> findGameWindow(XClient& x, std::string_view name, pid_t pid,
                                         bool mappedOnly = false);
std::optional<WindowInfo> waitForGameWindow(XClient& x, std::string_view name, pid_t pid,
                                            std::chrono::milliseconds timeout,
                                            bool mappedOnly = true);

} // namespace kv::e2e
