#include "platform/controls.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "platform/region.h"
#include "platform/retained_surface.h"
#include "platform/screen.h"
#include "platform/ui_thread.h"

#include "win32_window.h"

#include "win32_gdi.h"
#include "win32_window_system.h"

#include <algorithm>
#include <cstdlib>

namespace kv::platform::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"KurovaneForm";

std::vector<Win32Window*>& windows()
{
    static std::vector<Win32Window*> all;
    return all;
}

void registerClass()
{
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW; // replaced by each window's own on creation
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
        wc.lpszClassName = kFormClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

RECT toRect(const Rect& r)
{
    return {r.left(), r.top(), r.right(), r.bottom()};
}

bool meets(const Rect& a, const RECT& b)
{
    return a.left() < b.right && b.left < a.right() && a.top() < b.bottom && b.top < a.bottom();
}

void fill(HDC dc, const RECT& r, Colour c)
{
    HBRUSH brush = CreateSolidBrush(colourRef(c));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

} // namespace

Win32Window::Win32Window(Form& form) : form_(form)
{
    registerClass();
    const std::wstring title = widen(form.Caption());
    hwnd_ = CreateWindowExW(0, kFormClass, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0,
                            hiddenWindow(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::proc));
    windows().push_back(this);
    applyStyles();
}

Win32Window::~Win32Window()
{
    auto& all = windows();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    if (icon_)
        DestroyIcon(icon_);
}

WindowHandle Win32Window::handle() const
{
    return reinterpret_cast<WindowHandle>(hwnd_);
}

bool Win32Window::isShown() const
{
    return IsWindowVisible(hwnd_) != FALSE;
}

Win32Window* Win32Window::of(HWND hwnd)
{
    HWND top = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    for (Win32Window* w : windows())
        if (w->hwnd_ == top)
            return w;
    return nullptr;
}

void Win32Window::applyStyles()
{
    const bool visible = IsWindowVisible(hwnd_) != FALSE;
    DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    DWORD ex = 0;
    bool topmost = false;
    if (isOverlay()) {
        // Laid over the desktop: no frame, never active, off the task bar and the window list
        // (a tool window owned by the hidden one), in the topmost band.
        ex = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
        topmost = true;
        // One that takes no input is also passed over when the system looks for the window
        // under a press.
        if (!form_.overlayOptions().takesInput)
            ex |= WS_EX_TRANSPARENT;
    } else {
        if (form_.borderStyle() == Form::BorderStyle::FixedDialog) {
            style |= WS_CAPTION | WS_SYSMENU;
            ex |= WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
            topmost = true;
        }
        if (form_.showInTaskbar())
            ex |= WS_EX_APPWINDOW;
    }
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style | (visible ? WS_VISIBLE : 0)));
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, static_cast<LONG_PTR>(ex));
    SetWindowPos(hwnd_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    applyGeometry();
}

Point Win32Window::clientOrigin() const
{
    RECT window{};
    GetWindowRect(hwnd_, &window);
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    return {static_cast<int>(origin.x - window.left), static_cast<int>(origin.y - window.top)};
}

void Win32Window::makeOverlay()
{
    applyStyles();
}

void Win32Window::geometryChanged()
{
    applyGeometry();
}

void Win32Window::applyGeometry()
{
    // A hidden overlay is not moved until it shows: the probe is moved onto a monster for
    // every overlap test, several times a frame, and is never shown at all.
    if (isOverlay() && !form_.formVisible() && !IsWindowVisible(hwnd_)) {
        geometryPending_ = true;
        return;
    }
    geometryPending_ = false;
    RECT r = toRect(form_.pixelRect());
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    // The form's rectangle is its client area.
    if (style & WS_CAPTION)
        AdjustWindowRectEx(&r, style, FALSE, ex);
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::visibilityChanged()
{
    if (!onUiThread()) {
        runOnUiThread([this] { applyVisibility(); });
        return;
    }
    applyVisibility();
}

void Win32Window::applyVisibility()
{
    if (form_.formVisible() && form_.isLoaded()) {
        if (geometryPending_)
            applyGeometry();
        // In its place in the stacking order: raiseToTop puts a form at the top, hidden or not.
        ShowWindow(hwnd_, isOverlay() ? SW_SHOWNOACTIVATE : SW_SHOW);
        return;
    }
    ShowWindow(hwnd_, SW_HIDE);
    if (modal_) {
        modal_ = false;
        PostMessageW(hwnd_, WM_NULL, 0, 0);
    }
}

void Win32Window::captionChanged()
{
    const std::wstring title = widen(form_.Caption());
    SetWindowTextW(hwnd_, title.c_str());
}

void Win32Window::backgroundChanged()
{
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void Win32Window::frameChanged()
{
    applyStyles();
    if (!form_.icon().isNull()) {
        HICON icon = iconOf(form_.icon());
        if (icon) {
            SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
            SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            if (icon_)
                DestroyIcon(icon_);
            icon_ = icon;
        }
    }
}

void Win32Window::invalidate(const Rect& r)
{
    if (r.isEmpty())
        return;
    const RECT rect = toRect(r);
    InvalidateRect(hwnd_, &rect, FALSE);
}

void Win32Window::controlChanged(Control& control)
{
    if (auto* button = dynamic_cast<CommandButton*>(&control)) {
        realiseButton(*button);
        return;
    }
    if (dynamic_cast<Line*>(&control)) {
        InvalidateRect(hwnd_, nullptr, FALSE);
        return;
    }
    // A label or an image: where it was, and where it is now.
    Rect& was = drawnAt_[&control];
    invalidate(was);
    was = control.Visible() ? control.pixelRect() : Rect();
    invalidate(was);
}

void Win32Window::realiseButton(CommandButton& button)
{
    HWND& child = buttons_[&button];
    const std::wstring caption = widen(button.Caption());
    const Rect place = button.pixelRect();
    const DWORD kind = button.isDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if (!child) {
        child = CreateWindowExW(0, L"BUTTON", caption.c_str(), WS_CHILD | WS_TABSTOP | kind,
                                place.x, place.y, place.width, place.height, hwnd_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont()), TRUE);
    } else {
        SetWindowTextW(child, caption.c_str());
        SendMessageW(child, BM_SETSTYLE, kind, TRUE);
        MoveWindow(child, place.x, place.y, place.width, place.height, TRUE);
    }
    ShowWindow(child, button.Visible() ? SW_SHOWNA : SW_HIDE);
}

void Win32Window::applyRegion()
{
    // Counted from the window's top-left, where the form's counts from its client area.
    const Point origin = clientOrigin();
    const std::vector<PlacedRegion>* sprites = form_.regionSprites();
    HRGN rgn = nullptr;
    if (sprites) {
        unionRects(*sprites, rects_);
        rgn = regionOf(rects_, origin);
    } else {
        const WindowRegion& region = form_.windowRegion();
        switch (region.kind) {
        case WindowRegion::Kind::None:
            break;
        case WindowRegion::Kind::Empty:
            rgn = CreateRectRgn(0, 0, 0, 0);
            break;
        case WindowRegion::Kind::Shaped:
            rgn = regionOf(region.region, origin);
            break;
        }
    }
    // The system owns the region from here. Not redrawn by the system: a frame's sprites are
    // painted by the operations that changed, and every pixel their region adds is one of
    // theirs.
    SetWindowRgn(hwnd_, rgn, FALSE);
    // A region of the form's own (the ink's strokes, the filled star) shows the background
    // wherever it grows, which no operation paints: the window is painted again, clipped to
    // its region.
    if (!sprites)
        InvalidateRect(hwnd_, nullptr, FALSE);
}

void Win32Window::invalidateChangedOps()
{
    const Region changed = form_.retained().takeChanged();
    if (changed.isEmpty())
        return;
    HRGN rgn = regionOf(changed);
    InvalidateRgn(hwnd_, rgn, FALSE);
    DeleteObject(rgn);
}

void Win32Window::commit(bool withShape, bool)
{
    // A frame: the shape and the changed operations together, painted now.
    if (withShape)
        applyRegion();
    invalidateChangedOps();
    if (IsWindowVisible(hwnd_))
        UpdateWindow(hwnd_);
}

void Win32Window::surfaceChanged()
{
    // Painted once the thread has nothing else to do, before it waits.
    invalidateChangedOps();
}

void Win32Window::raiseToTop()
{
    // The top of the topmost band; a hidden window takes that place and shows there once it
    // is shown.
    const UINT show = form_.formVisible() && form_.isLoaded() ? SWP_SHOWWINDOW : 0;
    if (geometryPending_ && show)
        applyGeometry();
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | show);
}

void Win32Window::runModal()
{
    // Every other window of the game's takes no input while this one shows.
    std::vector<HWND> disabled;
    for (Win32Window* w : windows())
        if (w != this && IsWindowEnabled(w->hwnd_)) {
            EnableWindow(w->hwnd_, FALSE);
            disabled.push_back(w->hwnd_);
        }
    SetForegroundWindow(hwnd_);
    for (const auto& control : form_.controls())
        if (auto* button = dynamic_cast<CommandButton*>(control.get()))
            if (auto it = buttons_.find(button); it != buttons_.end()) {
                // The first button has the keyboard.
                SetFocus(it->second);
                break;
            }
    modal_ = true;
    MSG msg;
    while (modal_ && form_.isLoaded() && form_.formVisible()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) // for the loop that runs the program to end on
                PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        dispatch(msg);
    }
    modal_ = false;
    for (HWND h : disabled)
        if (IsWindow(h))
            EnableWindow(h, TRUE);
}

void Win32Window::unloaded()
{
    ShowWindow(hwnd_, SW_HIDE);
    if (modal_) {
        modal_ = false;
        PostMessageW(hwnd_, WM_NULL, 0, 0);
    }
}

bool Win32Window::takeKey(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN || (msg.wParam != VK_RETURN && msg.wParam != VK_ESCAPE))
        return false;
    const bool enter = msg.wParam == VK_RETURN;
    for (const auto& control : form_.controls())
        if (auto* button = dynamic_cast<CommandButton*>(control.get());
            button && (enter ? button->isDefault() : button->isCancel())) {
            button->press();
            return true;
        }
    // A dialog keeps Enter and Escape to itself even without such a button.
    return form_.borderStyle() == Form::BorderStyle::FixedDialog;
}

void Win32Window::press(int button, WPARAM wParam, LPARAM lParam)
{
    MouseEvent e;
    e.Button = button;
    e.Shift = (wParam & MK_SHIFT ? 1 : 0) | (wParam & MK_CONTROL ? 2 : 0) |
              (GetKeyState(VK_MENU) < 0 ? 4 : 0);
    e.at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    e.time = static_cast<std::uint32_t>(GetMessageTime());
    form_.mouseDown(e);
}

void Win32Window::paintControls(HDC dc)
{
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const ScreenMetrics m = screenMetrics();
    for (const auto& control : form_.controls()) {
        if (!control->Visible())
            continue;
        if (auto* line = dynamic_cast<const Line*>(control.get())) {
            const Rect ends = Rect::fromEdges(twipsToPixels(line->X1, m.twipsPerPixelX),
                                              twipsToPixels(line->Y1, m.twipsPerPixelY),
                                              twipsToPixels(line->X2, m.twipsPerPixelX),
                                              twipsToPixels(line->Y2, m.twipsPerPixelY));
            // Level or upright, from the first end, BorderWidth pixels thick down or right.
            const int w = std::max(1, line->BorderWidth);
            const Rect r =
                ends.y == ends.bottom()
                    ? Rect(std::min(ends.x, ends.right()), ends.y, std::abs(ends.width) + 1, w)
                    : Rect(ends.x, std::min(ends.y, ends.bottom()), w, std::abs(ends.height) + 1);
            const Colour c = line->BorderColor
                                 ? *line->BorderColor
                                 : Colour{GetRValue(text), GetGValue(text), GetBValue(text)};
            fill(dc, toRect(r), c);
        } else if (auto* image = dynamic_cast<const ImageControl*>(control.get())) {
            const Rect place = image->pixelRect();
            const int saved = SaveDC(dc);
            IntersectClipRect(dc, place.left(), place.top(), place.right(), place.bottom());
            drawPicture(dc, image->picture(), place.topLeft(), true);
            RestoreDC(dc, saved);
        } else if (auto* label = dynamic_cast<const Label*>(control.get())) {
            // Over the surface, as the form's labels are drawn: black on the play field's
            // sprites, the window text colour on a window of controls.
            const COLORREF colour =
                form_.surface() == Form::Surface::Retained ? RGB(0, 0, 0) : text;
            drawCaption(dc, widen(label->Caption()), label->pixelRect(), label->alignment(),
                        label->font(), colour);
        }
    }
}

void Win32Window::paint(HDC dc, const RECT& area)
{
    fill(dc, area, form_.BackColor());
    if (form_.surface() == Form::Surface::Widgets) {
        drawPicture(dc, form_.picture(), {0, 0}, true);
        paintControls(dc);
        return;
    }
    for (const RetainedSurface::PaintOp& op : form_.retained().ops()) {
        if (!meets(op.bounds(), area))
            continue;
        HRGN clip = regionOf(op.shape, op.shapeAt);
        if (op.picture.isNull()) {
            HBRUSH brush = CreateSolidBrush(colourRef(op.fill));
            FillRgn(dc, clip, brush);
            DeleteObject(brush);
        } else {
            SelectClipRgn(dc, clip);
            drawPicture(dc, op.picture, op.at, false);
            SelectClipRgn(dc, nullptr);
        }
        DeleteObject(clip);
    }
    paintControls(dc);
}

LRESULT CALLBACK Win32Window::proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handleMessage(message, wParam, lParam);
}

LRESULT Win32Window::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        if (!IsRectEmpty(&ps.rcPaint))
            paint(dc, ps.rcPaint);
        EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // the background is painted with the rest
    case WM_LBUTTONDOWN:
        press(1, wParam, lParam);
        return 0;
    case WM_RBUTTONDOWN:
        press(2, wParam, lParam);
        return 0;
    case WM_MBUTTONDOWN:
        press(4, wParam, lParam);
        return 0;
    case WM_MOUSEACTIVATE:
        if (isOverlay())
            return MA_NOACTIVATE;
        break;
    case WM_NCHITTEST:
        if (isOverlay() && !form_.overlayOptions().takesInput)
            return HTTRANSPARENT;
        break;
    case WM_CLOSE:
        form_.closeRequested();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            for (auto& [button, child] : buttons_)
                if (child == reinterpret_cast<HWND>(lParam)) {
                    const_cast<CommandButton*>(button)->press();
                    return 0;
                }
        break;
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
        screenChanged();
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void dispatch(MSG& msg)
{
    if (msg.message == WM_KEYDOWN)
        if (Win32Window* w = Win32Window::of(msg.hwnd); w && w->takeKey(msg))
            return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

} // namespace kv::platform::win32
