#pragma once
// The seam between the forms runtime and a window system. A window system (a wing: Qt and X11
// on Linux, Win32 on Windows) implements these and installs itself before the first form is
// made; the forms, their timers and the desktop services then reach it only through them. The
// platform's neutral part includes no wing's header, and the layers above see only the forms.
//
// A frame crosses the seam in one call (NativeWindow::commit), never one call for each paint
// operation, so that a window system can send a whole frame to its server at once.

#include "geometry.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace kv::platform {

// Declared by the forms runtime's headers (captions.h, controls.h, screen.h), which include
// this one's neighbours rather than this one.
struct CaptionBox;
class Control;
struct ControlFont;
class Form;
struct ScreenMetrics;
class Services;
enum class SystemColour;
class Timer;

namespace dinput {
class DirectX8;
struct Options;
} // namespace dinput

// The window system's own handle of a window (an X window id, an HWND).
using WindowHandle = std::uintptr_t;

// A form's window, as the window system keeps it. It reads what it shows from the form.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    virtual WindowHandle handle() const = 0;
    // Whether the window is on the screen now.
    virtual bool isShown() const = 0;

    // The form is to be laid over the desktop (Form::makeOverlay), or to catch every press on
    // its screen area while the system pointer is hidden over the game.
    virtual void makeOverlay() = 0;
    virtual void catchPresses() = 0;
    // Its place or size, its visibility, its caption, its background colour or picture, or a
    // property of its frame changed: the window follows the form.
    virtual void geometryChanged() = 0;
    virtual void visibilityChanged() = 0;
    virtual void captionChanged() = 0;
    virtual void backgroundChanged() = 0;
    virtual void frameChanged() = 0;
    // A control was added or is to look different.
    virtual void controlChanged(Control& control) = 0;

    // A frame: the window takes the form's new region (withShape; regionIsTheSprites when the
    // region is the union of the surface's operations, each painted whole) and shows its
    // surface as it is now, both at once.
    virtual void commit(bool withShape, bool regionIsTheSprites) = 0;
    // The surface changed outside a frame: the window shows it before the event loop waits.
    virtual void surfaceChanged() = 0;

    // The top of the topmost band (SetWindowPos HWND_TOPMOST).
    virtual void raiseToTop() = 0;
    // Runs the window modally; returns once the form is hidden or unloaded.
    virtual void runModal() = 0;
    // The form was unloaded: the window goes.
    virtual void unloaded() = 0;
};

// A form timer's ticking, as the window system drives it.
class TimerEngine {
public:
    virtual ~TimerEngine() = default;
    // On: a full new interval starts. Off: no tick comes until it is on again.
    virtual void setEnabled(bool on) = 0;
    // Milliseconds left of the running interval.
    virtual int remainingTime() const = 0;
    // From now on the ticks come on a thread of their own, at the same moments (see timer.h);
    // false where the window system cannot draw the game's windows from another thread.
    virtual bool runOnThreadOfItsOwn() = 0;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual std::unique_ptr<NativeWindow> createWindow(Form& form) = 0;
    virtual std::unique_ptr<TimerEngine> createTimer(Timer& timer) = 0;
    // Message boxes, the pointer, sleeping, ending the process, the popup menu, modal forms.
    virtual Services& services() = 0;
    // Whether the caller is the window system's UI thread, and a way onto it: at once when
    // called there, otherwise as soon as the UI thread next takes its turn.
    virtual bool onUiThread() = 0;
    virtual void runOnUiThread(std::function<void()> fn) = 0;
    // Runs fn on the UI thread from its event loop, later, wherever it is called.
    virtual void postToUiThread(std::function<void()> fn) = 0;
    // The primary screen as it is now.
    virtual ScreenMetrics readScreen() = 0;
    // What a font fitted to boxes is measured with (captions.h), in the system's own fonts:
    // the pixel size the font's points, or the system's default size, come to on the screen;
    // and, the captions drawn at the font's pixel size at the top of their boxes, the fewest
    // pixels they must go lower for every glyph to clear the top row of its box, if they then
    // stay clear of its bottom row and of the side they run towards (nothing when they do not).
    virtual int captionPixelSize(const ControlFont& font) = 0;
    virtual std::optional<int> captionDrop(const ControlFont& font,
                                           std::initializer_list<CaptionBox> boxes) = 0;
    virtual Colour systemColour(SystemColour which) = 0;
    // The system's input devices (dinput.h): the root object of their library.
    virtual std::shared_ptr<dinput::DirectX8> makeDirectX8(const dinput::Options& options) = 0;
};

// The window system of this process, installed before the first form is made. Without one
// there is nothing to show a form on: the process says so and ends.
WindowSystem& windowSystem();
void installWindowSystem(WindowSystem* system);
bool hasWindowSystem();

} // namespace kv::platform
