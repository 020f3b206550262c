#pragma once
// The desktop services that the game must not really use inside a test: modal message boxes,
// ending the process, sleeping, the pointer position and the system cursor. Tests install a
// double through setServices(); the program uses DesktopServices.

#include "geometry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kv::platform {

class Form;
class Menu;

class Services {
public:
    virtual ~Services() = default;
    // A modal box, OK button only, no icon, caption "Kurovane"; returns when it is closed. The
    // text is UTF-8.
    virtual void messageBox(const std::string& text) = 0;
    // Ends the process at once: no further event, no form handler, no destructor.
    [[noreturn]] virtual void endProcess() = 0;
    virtual void sleepMs(int ms) = 0;
    // Lets every message that is already pending run once.
    virtual void processEvents() = 0;
    // The pointer's position on the screen, in device pixels.
    virtual Point cursorPos() = 0;
    // Hides or shows the system pointer over the whole screen.
    virtual void setSystemCursorHidden(bool hidden) = 0;
    // Shows a popup menu at a screen position; returns once it has closed and the chosen
    // item's handler has run.
    virtual void popupMenu(Menu& menu, Point at) = 0;
    // Shows a form modally; returns once it has been closed or unloaded.
    virtual void showModal(Form& form) = 0;
    // The window system's clock now, in the milliseconds its input events are stamped with;
    // nothing where there is none to ask.
    virtual std::optional<std::uint32_t> serverTime() { return std::nullopt; }
};

Services& services();
// Installs another implementation (tests); nullptr restores the desktop one.
void setServices(Services* replacement);

// ShowCursor: the display counter. The pointer is hidden while the counter is below 0.
// Returns the new counter.
int ShowCursor(bool show);
int cursorDisplayCounter();
void resetCursorDisplayCounter();

// The caption of every message box and the program's title.
inline constexpr char kAppTitle[] = "Kurovane";

} // namespace kv::platform
