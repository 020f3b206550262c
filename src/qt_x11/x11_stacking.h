#pragma once
// Where the game's overlay windows go in the stacking order of the screen.
//
// The overlays are override-redirect windows: no window manager keeps them on top, gives them
// the focus or lists them, so the game restacks them itself. It keeps them above the user's
// windows, below its own dialogs (a message box, the about box, the menu), and never above a
// screen locker. What lies where is followed from the server's events about the root window's
// children, so that a frame needs no round trip to find out.

#include <QRect>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kv::platform::x11 {

using XWindow = std::uint32_t;

// The root window's children, bottom to top, as the server reports them.
class RootStack {
public:
    struct Child {
        XWindow id = 0;
        QRect rect; // root coordinates, border included
        bool overrideRedirect = false;
        bool mapped = false;
        bool inputOnly = false; // takes input, shows nothing
        bool operator==(const Child&) const = default;
    };

    void reset(std::vector<Child> bottomToTop) { children_ = std::move(bottomToTop); }

    // The server's notifications about the root's children. A new child starts on top.
    void created(const Child& child);
    void destroyed(XWindow window);
    void mapped(XWindow window, bool overrideRedirect);
    void unmapped(XWindow window);
    // aboveSibling is the child it now lies directly above; 0 puts it at the bottom.
    void configured(XWindow window, const QRect& rect, XWindow aboveSibling, bool overrideRedirect);
    // A window that becomes a child of the root comes on top; one that leaves it is gone.
    void reparented(XWindow window, bool toRoot, const QRect& rect, bool overrideRedirect);
    void circulated(XWindow window, bool toTop);

    const std::vector<Child>& children() const { return children_; }
    // Bottom is 0; nothing when the window is no child of the root.
    std::optional<std::size_t> indexOf(XWindow window) const;

private:
    std::vector<Child> children_;
};

// A window of another program that covers the whole area the game plays on, shows something
// and is nobody's to manage: a screen locker or a screen saver. Nothing the game does may come
// above it. (A window manager's full-screen input-only window is none.)
bool isLocker(const RootStack::Child& child, const QRect& playArea);

// What the game knows of the windows on the screen when it restacks its own.
struct StackingScene {
    // The overlays, top first; only the mapped ones count.
    std::vector<XWindow> band;
    // Every overlay of the game's, mapped or not: none of them is a locker or a reference.
    std::set<XWindow> own;
    // The resource ids of the game's own connections, as base and mask: every window made
    // through them is the game's too, its toolkit's helper windows that show nothing
    // included. None of them is a locker, and a hidden one is no reference.
    std::vector<std::pair<XWindow, XWindow>> ownIds;
    // In own, or made through one of the game's connections.
    bool isOwn(XWindow window) const;
    // The root children that hold the game's own dialogs, which belong above the overlays.
    std::set<XWindow> dialogs;
    QRect playArea;
};

// One request: put the overlays, the top one first and each next one directly below the one
// before, above or below a sibling, or on top of everything.
struct Restack {
    enum class Kind { Above, Below, Top };
    Kind kind = Kind::Top;
    XWindow sibling = 0; // for Above and Below
    bool operator==(const Restack&) const = default;
};

// Whether and where the overlays go: directly below the lowest screen locker when one is up
// (above every window of the user's) and any overlay lies above it; else directly below the lowest
// dialog of the game's; else directly above the highest window that is not the game's. Nothing when
// they are there already, so that a frame in which nothing else moved costs no request.
std::optional<Restack> planRestack(const RootStack& stack, const StackingScene& scene);

} // namespace kv::platform::x11
