#pragma once
// Where the game's windows are and how they are stacked: put back in their places after the
// screens changed or when a window manager moved one away, the topmost band kept in its order
// above the user's windows, the press catcher under the play field while the pointer is
// hidden over the game, and the pointer's hiding itself.

#include <QRect>

namespace kv::platform {

class FormWindow;

class WindowPlacement {
public:
    // Follows the screens' changes, once for the process.
    static void watchScreens();
    // Every shown form back on the pixels its twips give; afterMove when a window manager
    // moved one away.
    static void placeAll(bool afterMove);
    // A form's window moved: put back soon unless the window manager keeps moving it.
    static void moved(FormWindow& window);
    // A shown form to the top of the topmost band.
    static void raise(FormWindow& window);
    static void restackOverlays();
    // The area the game plays on: the primary screen, in the X server's pixels.
    static QRect nativePlayArea();
    // The form whose area catches every press while the pointer is hidden over the game.
    static void catchPressesOn(FormWindow& window);
    // The press catcher placed over the catching form and shown while it should be.
    static void updateCatcher();
    static void setPointerHidden(bool hidden);
};

} // namespace kv::platform
