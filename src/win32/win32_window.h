#pragma once
// A form's window on Win32: a top-level window owned by the hidden window, shaped by its
// window region, painted with GDI from the form (its background, picture, paint operations,
// labels, image controls and lines); its command buttons are buttons of the system's.

#include "platform/controls.h"
#include "platform/form.h"
#include "platform/geometry.h"
#include "platform/window_system.h"

#include "win32_api.h"

#include <map>
#include <vector>

namespace kv::platform::win32 {

class Win32Window final : public NativeWindow {
public:
    explicit Win32Window(Form& form);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    WindowHandle handle() const override;
    bool isShown() const override;
    void makeOverlay() override;
    // A press where nothing of the play field shows falls through to the window below, as
    // the system's own windows do.
    void catchPresses() override {}
    void geometryChanged() override;
    void visibilityChanged() override;
    void captionChanged() override;
    void backgroundChanged() override;
    void frameChanged() override;
    void controlChanged(Control& control) override;
    void commit(bool withShape, bool regionIsTheSprites) override;
    void surfaceChanged() override;
    void raiseToTop() override;
    void runModal() override;
    void unloaded() override;

    HWND hwnd() const { return hwnd_; }

    // The window of the game's that hwnd is, or is a button of; null for another.
    static Win32Window* of(HWND hwnd);
    // Enter presses the form's default button, Escape its cancel button; true when the key was
    // the form's.
    bool takeKey(const MSG& msg);

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void applyStyles();
    void applyGeometry();
    void applyVisibility();
    void applyRegion();
    void invalidateChangedOps();
    void invalidate(const Rect& r);
    void paint(HDC dc, const RECT& area);
    void paintControls(HDC dc);
    void press(int button, WPARAM wParam, LPARAM lParam);
    void realiseButton(CommandButton& button);
    bool isOverlay() const { return form_.isOverlay(); }
    // Where the client area's top-left lies in the window, whose region counts from there.
    Point clientOrigin() const;

    Form& form_;
    HWND hwnd_ = nullptr;
    std::map<const CommandButton*, HWND> buttons_;
    std::map<const Control*, Rect> drawnAt_; // where a label or image was last drawn
    std::vector<Rect> rects_;                // the frame's shape, kept from frame to frame
    bool geometryPending_ = false;
    bool modal_ = false;
    HICON icon_ = nullptr;
};

// Runs one message as the UI thread's loops do (keys for a form's buttons first).
void dispatch(MSG& msg);

} // namespace kv::platform::win32
