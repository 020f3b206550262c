#include "x11_catcher.h"

#include "x11.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>

namespace kv::platform::x11 {

PressCatcher* PressCatcher::get()
{
    static std::unique_ptr<PressCatcher> catcher;
    static bool tried = false;
    if (tried)
        return catcher.get();
    tried = true;
    if (!active())
        return nullptr;
    std::unique_ptr<PressCatcher> made(new PressCatcher);
    if (!made->create())
        return nullptr;
    QCoreApplication::instance()->installNativeEventFilter(made.get());
    catcher = std::move(made);
    return catcher.get();
}

bool PressCatcher::create()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    const xcb_window_t root = screen->root;

    // A cursor of one pixel, neither drawn nor in its mask.
    const xcb_pixmap_t bits = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, bits, root, 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t zero = 0;
    xcb_create_gc(c, gc, bits, XCB_GC_FOREGROUND, &zero);
    const xcb_rectangle_t pixel{0, 0, 1, 1};
    xcb_poly_fill_rectangle(c, bits, gc, 1, &pixel);
    xcb_free_gc(c, gc);
    blankCursor_ = xcb_generate_id(c);
    xcb_create_cursor(c, blankCursor_, bits, bits, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c, bits);

    const xcb_window_t w = xcb_generate_id(c);
    // Motion with a hint: one event after each query of the pointer, however far it moves.
    const std::uint32_t values[] = {1,
                                    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_POINTER_MOTION |
                                        XCB_EVENT_MASK_POINTER_MOTION_HINT,
                                    blankCursor_};
    xcb_create_window(c, 0, w, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    // Named like the game's other windows, so that whoever lists windows can tell it.
    const char name[] = "Kurovane presses";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    const char wmClass[] = "kurovane\0Kurovane";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    xcb_flush(c);
    window_ = w;
    area_ = QRect(0, 0, 1, 1);
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (Display* dpy = display();
        dpy && XQueryExtension(dpy, "XInputExtension", &opcode, &firstEvent, &firstError))
        xinputOpcode_ = static_cast<std::uint8_t>(opcode);
    return true;
}

bool PressCatcher::takePointerMoved()
{
    if (!pointerMoved_)
        return false;
    pointerMoved_ = false;
    if (!hintTaken_)
        return true;
    hintTaken_ = false;
    // The hint is armed again by a query of the pointer on the connection it came on; the
    // answer is not needed.
    if (xcb_connection_t* c = connection()) {
        xcb_discard_reply(c, xcb_query_pointer(c, static_cast<xcb_window_t>(window_)).sequence);
        xcb_flush(c);
    }
    return true;
}

void PressCatcher::place(const QRect& nativeArea)
{
    if (nativeArea == area_ || nativeArea.isEmpty())
        return;
    area_ = nativeArea;
    xcb_connection_t* c = connection();
    const std::uint32_t values[] = {static_cast<std::uint32_t>(nativeArea.x()),
                                    static_cast<std::uint32_t>(nativeArea.y()),
                                    static_cast<std::uint32_t>(nativeArea.width()),
                                    static_cast<std::uint32_t>(nativeArea.height())};
    xcb_configure_window(c, static_cast<xcb_window_t>(window_),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

void PressCatcher::setMapped(bool mapped)
{
    if (mapped == mapped_)
        return;
    mapped_ = mapped;
    xcb_connection_t* c = connection();
    if (mapped)
        xcb_map_window(c, static_cast<xcb_window_t>(window_));
    else
        xcb_unmap_window(c, static_cast<xcb_window_t>(window_));
    xcb_flush(c);
}

bool PressCatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_GE_GENERIC) {
        // Qt's own pointer events of the game's windows (the sprites, the score panel): a
        // program that moves the pointer onto one of them makes no input event either, and a
        // press may be handled before the input devices have said that the pointer moved.
        // Qt handles them as ever.
        const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        constexpr std::uint16_t kXiButtonPress = 4, kXiMotion = 6;
        if (xinputOpcode_ && ge->extension == *xinputOpcode_ &&
            (ge->event_type == kXiMotion || ge->event_type == kXiButtonPress))
            pointerMoved_ = true;
        return false;
    }
    if (type == XCB_MOTION_NOTIFY) {
        const auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        if (m->event != static_cast<xcb_window_t>(window_))
            return false;
        pointerMoved_ = true;
        hintTaken_ = true;
        return true;
    }
    if (type != XCB_BUTTON_PRESS && type != XCB_BUTTON_RELEASE)
        return false;
    const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
    if (e->event != static_cast<xcb_window_t>(window_))
        return false;
    if (type == XCB_BUTTON_PRESS)
        pointerMoved_ = true;
    if (type == XCB_BUTTON_PRESS && onPress)
        onPress({e->detail, QPoint(e->root_x, e->root_y), e->time, e->state});
    return true;
}

} // namespace kv::platform::x11
