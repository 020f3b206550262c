/*
 * Tells the game's windows from others on the display by title, class and process id. The
 * predicates sort a WindowInfo already in hand, while the finder scans a fresh list of top-level
 * windows and the waiting form repeats that scan until it matches or time runs out.
 */
#include "harness/game_windows.h"

#include <algorithm>
#include <cctype>

namespace kv::e2e {

namespace {
bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Comparing sizes first keeps std::equal from reading past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
// Qt names the class after the binary; Wine after the Windows program's file.
bool isGameClass(std::string_view name)
{
    return equalsNoCase(name, "kurovane") || equalsNoCase(name, "kurovane.exe");
}

} // namespace

bool isGameOverlay(const WindowInfo& w)
{
    const std::string& name = w.name();
    return name == kPlayField || name == kInkWindow || name == kProbe || name == kScorePanel;
}

bool isGameBox(const WindowInfo& w)
{
    return w.name() == kMessageBox || w.name() == kAboutBox;
}

bool isGamePopupMenu(const WindowInfo& w, pid_t pid)
{
    // Known by exclusion, not by title: a mapped override-redirect window of this process, larger
    // than one pixel each way, that is neither overlay nor box.
    return w.mapped && w.overrideRedirect && w.pid == static_cast<long>(pid) && w.geometry.w > 1 &&
           w.geometry.h > 1 && !isGameOverlay(w) && !isGameBox(w);
}

std::optional<WindowInfo> findGameWindow(XClient& x, std::string_view name, pid_t pid,
                                         bool mappedOnly)
{
    const std::vector<WindowInfo> all = x.topLevelWindows();
    // Goes from the back, so the last listed of several matches wins.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const WindowInfo& w = *it;
        if (w.wmName != name && w.netWmName != name)
            continue;
        if (!isGameClass(w.resClass) && !isGameClass(w.resName))
            continue;
        // A pid of 0 or less, such as -1 before start(), matches windows of any process.
        if (pid > 0 && w.pid != static_cast<long>(pid))
            continue;
        if (mappedOnly && !w.mapped)
            continue;
        return w;
    }
    return std::nullopt;
}

std::optional<WindowInfo> waitForGameWindow(XClient& x, std::string_view name, pid_t pid,
                                            std::chrono::milliseconds timeout, bool mappedOnly)
{
    std::optional<WindowInfo> found;
    x.waitFor([&] { return (found = findGameWindow(x, name, pid, mappedOnly)).has_value(); },
              timeout);
    return found;
}

} // namespace kv::e2e
