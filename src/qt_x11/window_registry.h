#pragma once
// The registry of the forms' windows: what the Qt window system keeps about all the game's
// windows at once (those of loaded forms, those waiting to be brought up to date, the topmost
// band, the window that catches presses, the pointer's state over the game, the screens'
// changes and the placement's tries). One object, so that every window depends on the same
// state.

#include <QElapsedTimer>

#include <vector>

class QTimer;

namespace kv::platform {

class FormWindow;

class WindowRegistry {
public:
    // The one registry of the process.
    static WindowRegistry& get();

    // The windows of the forms that are loaded, in the order they were loaded.
    std::vector<FormWindow*> loaded;
    // The forms on X11 whose windows are to be brought up to date before the event loop waits.
    std::vector<FormWindow*> withDamage;
    // The topmost band, bottom to top: the forms in the order they were last brought to its top.
    std::vector<FormWindow*> topmostBand;
    // The form whose area catches every press while the game hides the pointer, and whether it
    // does so now.
    FormWindow* catchingForm = nullptr;
    bool pointerHidden = false;
    // Counts the changes of the screens, after which every form reads its pixel ratio again.
    int screenGeneration = 0;
    // Counts the changes of what the overlays' stacking is worked out from: the band, the
    // loaded forms, their windows, which of them show, and the press catcher's window.
    unsigned placementGeneration = 0;

    // The game's windows put back in their places after the screens changed
    // (window_placement.cpp): the two timers of the tries, and how many moves in a row the
    // window manager undid.
    struct Placement {
        QTimer* soon = nullptr;
        QTimer* settled = nullptr;
        int refusedMoves = 0;
        QElapsedTimer lastTry;
    } placement;

    // A form leaves the loaded forms (it is unloaded or destroyed).
    void unload(FormWindow* window);
    // A destroyed form leaves every list; true when it was the one catching presses.
    bool forget(FormWindow* window);

private:
    WindowRegistry() = default;
};

} // namespace kv::platform
